#pragma once
// What a file is rendered into. The base class is the empty graph that ResetGraph makes: like an
// empty filter graph it runs, pauses, stops and seeks without any effect. The kinds that hold
// content (a playbin pipeline, a still picture, an animated GIF) override what they can do.

#include "media/player/MediaPlayer.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class CueWait;

class MediaGraph {
public:
    // Called, from any thread, whenever a new frame can be read with CurrentFrame().
    using FrameReady = std::function<void()>;

    MediaGraph() = default;
    MediaGraph(const MediaGraph&) = delete;
    MediaGraph& operator=(const MediaGraph&) = delete;
    virtual ~MediaGraph() = default;

    virtual bool HoldsContent() const { return false; }

    virtual bool Run() { return true; }
    // Cues the current position and shows its frame.
    virtual bool Pause() { return true; }
    // Halts where it is; the last frame stays.
    virtual bool Stop() { return true; }
    // Whether the graph can be rewound at all.
    virtual bool CanSeek() const { return true; }
    // Back to the start, paused, with the first frame shown again when this returns true.
    virtual bool Rewind() { return true; }

    virtual bool HasVideo() const { return false; }
    virtual QImage CurrentFrame() const { return {}; }
    virtual qint64 PositionMs() const { return 0; }
    virtual qint64 DurationMs() const { return 0; }
    virtual bool ClipEnded() const { return false; }
};

// Whether the process can make graphs at all (GStreamer started, playbin present).
bool CanCreateGraphs(QString* why);

// Each builds a graph for the file and leaves it cued on its first frame. On failure the result
// is null and *result and *why say why. A pipeline waits for its cues, and later for its
// rewinds, through the wait given, which must outlive it; cancelling that wait makes the render
// fail at once.
std::unique_ptr<MediaGraph> RenderPipeline(const QString& path, MediaGraph::FrameReady ready, CueWait& wait, RenderResult* result,
                                           QString* why);
// A picture is decoded for the box shownSize (LoadStillPicture), an animation's frames likewise.
std::unique_ptr<MediaGraph> RenderStillPicture(const QString& path, QSize shownSize, RenderResult* result, QString* why);
std::unique_ptr<MediaGraph> RenderAnimatedGif(const QString& path, QSize shownSize, MediaGraph::FrameReady ready,
                                              RenderResult* result, QString* why);

// Frames are handed out opaque as RGB32, with alpha as ARGB32.
QImage ToDisplayFormat(const QImage& image);
