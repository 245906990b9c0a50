#pragma once
// The media player: one graph at a time that a file is rendered into, left paused on its first
// frame, and run, paused and stopped by the Play/Pause and Stop buttons.
//
// Sound and video go through a GStreamer playbin; still pictures are decoded by the image readers
// and animated GIFs are animated by QMovie. Whatever the kind, a graph behaves like a clip: it is
// cued on its first frame, runs, pauses, and rewinds. The player shows nothing itself: the main
// window's display widget paints CurrentFrame() stretched over the display frame whenever
// FrameChanged() is emitted.
//
// Use from the user-interface thread only; GStreamer streams on threads of its own and hands its
// frames over through a lock. Cueing and rewinding wait for the pipeline without blocking that
// thread: the event loop runs meanwhile with the user's input held (see CueWait), so the window
// paints while a damaged clip runs into its time-out. Whatever else the loop runs then may call in:
// the buttons' operations and another render are refused while a wait runs, and a release gives
// up the wait and frees the clip.

#include "media/image/PictureLimits.h"
#include "media/player/CueWait.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

enum PlayState : std::int32_t { Stopped = 0, Paused = 1, Running = 2 };

enum class RenderResult {
    Rendered,     // shown, paused on the first frame
    Unsupported,  // no decoder for the content: "The format is not supported"
    Failed,       // damaged, unreadable or empty content, or no graph: "Error displaying data"
};

class GstStartup;
class MediaGraph;

class MediaPlayer : public QObject {
    Q_OBJECT

public:
    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;

    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Stops and rewinds the current graph (playState ends Paused when it could seek), hides its
    // frame and releases it. With recreate a new empty graph takes its place; the result tells
    // whether it could be made (it cannot before the platform runtime started GStreamer).
    // Without recreate the result is always true.
    bool ResetGraph(bool recreate);
    bool HasGraph() const;

    // Renders the file into the graph and cues it on its first frame (playState = Paused),
    // returning once the preroll finished or failed. A clip the graph held before is released
    // first, as ResetGraph would. On failure the graph is left empty, playState is not touched by
    // the failed file and *why says what happened (for the run log; not a text for the user).
    RenderResult RenderFile(const QString& absolutePath, QString* why = nullptr);

    // The box, in pixels, that pictures are decoded for (a larger picture is decoded smaller, its
    // proportions kept; see LoadStillPicture): the display area unless the owner shows them in a
    // view of another size. Takes effect with the next file rendered.
    void SetPictureSize(QSize size) { pictureSize_ = size; }
    QSize PictureSize() const { return pictureSize_; }

    // False for sound-only content and for an empty graph: nothing is shown.
    bool HasVideo() const;
    // The latest video frame or the picture, in Format_RGB32 or Format_ARGB32; null when there is
    // nothing to show.
    QImage CurrentFrame() const;

    // Play/Pause button: no graph, nothing; Running pauses; Stopped or Paused runs.
    void PlayPause();
    // Stop button: stops, rewinds to the start and cues the first frame again (Paused); a graph
    // that cannot seek stays Stopped where it is.
    void Stop();

    // What user input may pass while a cue or a rewind waits with the rest held (see CueWait).
    void LetInputPassDuringWaits(CueWait::InputPasses passes) { cueWait_.SetPassing(std::move(passes)); }

    // What the buttons last did to the graph. It survives the release of a graph.
    std::int32_t playState = Stopped;

    // Milliseconds from the first frame; 0 when there is no clip or it has no time line.
    qint64 PositionMs() const;
    // Length of the clip in milliseconds; 0 when unknown.
    qint64 DurationMs() const;
    // The clip has played out. Nothing acts on it (playState stays Running, as the buttons left
    // it); it is there for tests and for a display that wants to know.
    bool ClipEnded() const;

signals:
    // A new frame is ready, or the frame went away. Always emitted on the user-interface thread.
    void FrameChanged();

private:
    void ReleaseGraph();
    void NotifyFrameFromAnyThread();
    // Waits (as a cue does: the window paints, input is held) until GStreamer has started; false,
    // with *why, when it could not start or the wait was given up.
    bool WaitForGStreamer(QString* why);

    // Declared before the graphs: a pipeline wakes it from its threads until it is gone.
    CueWait cueWait_;
    // An operation that may wait is running; waitingGraph_ is the held graph it waits on, if any.
    bool waiting_ = false;
    MediaGraph* waitingGraph_ = nullptr;
    // The graph released while it waited: it goes once the wait has unwound.
    std::unique_ptr<MediaGraph> released_;
    std::unique_ptr<MediaGraph> graph;
    QSize pictureSize_ = DisplayPictureSize;
    // Coalesces the streaming threads' frame notices into one queued signal at a time.
    std::atomic<bool> framePending{false};
    // After the cue wait, which its thread wakes: it is gone (its thread joined) before the wait.
    std::unique_ptr<GstStartup> gstStartup_;
};
