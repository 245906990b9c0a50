#include "media/player/MediaPlayer.h"

#include "media/image/StillPicture.h"
#include "media/player/GstStartup.h"
#include "media/player/MediaGraph.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

// GStreamer starts at once, on a thread of its own, so that the first clip rarely waits for it.
MediaPlayer::MediaPlayer(QObject* parent)
    : QObject(parent), gstStartup_(std::make_unique<GstStartup>([this] { cueWait_.Wake(); })) {}

MediaPlayer::~MediaPlayer() {
    graph.reset();
    gstStartup_.reset();
}

namespace {
constexpr qint64 kGStreamerStartBoundMs = 120000;

// Marks an operation of the player that may wait, for as long as it runs.
class WaitingOperation {
public:
    WaitingOperation(bool& waiting, MediaGraph*& waitingGraph, std::unique_ptr<MediaGraph>& released, MediaGraph* on)
        : waiting_(waiting), waitingGraph_(waitingGraph), released_(released) {
        waiting_ = true;
        waitingGraph_ = on;
    }
    ~WaitingOperation() {
        waiting_ = false;
        waitingGraph_ = nullptr;
        released_.reset();
    }
    WaitingOperation(const WaitingOperation&) = delete;
    WaitingOperation& operator=(const WaitingOperation&) = delete;

private:
    bool& waiting_;
    MediaGraph*& waitingGraph_;
    std::unique_ptr<MediaGraph>& released_;
};
}  // namespace

bool MediaPlayer::HasGraph() const { return graph != nullptr; }

void MediaPlayer::ReleaseGraph() {
    // Released while a cue or a rewind waits: the wait ends as soon as control returns to it.
    if (waiting_) cueWait_.Cancel();
    if (!graph) return;
    // Stop, rewind and pause as the buttons would; but the graph goes away at once, and bringing
    // the pipeline down stops it anyway, so of the rewind only its effect on playState can be seen.
    playState = Stopped;
    if (graph->CanSeek()) playState = Paused;
    const bool wasShowing = !graph->CurrentFrame().isNull();
    if (graph.get() == waitingGraph_) {
        // Still in use further up the stack, which lets go of it as soon as its wait unwinds.
        released_ = std::move(graph);
    } else {
        graph.reset();
    }
    if (wasShowing) emit FrameChanged();
}

bool MediaPlayer::ResetGraph(bool recreate) {
    ReleaseGraph();
    if (!recreate) return true;
    // The empty graph is no pipeline: it needs no GStreamer, unless GStreamer is known to be
    // missing, when no clip could ever be rendered into it.
    if (gstStartup_->Finished() && !CanCreateGraphs(nullptr)) return false;
    graph = std::make_unique<MediaGraph>();
    return true;
}

bool MediaPlayer::WaitForGStreamer(QString* why) {
    if (!gstStartup_->Finished()) {
        const WaitingOperation operation(waiting_, waitingGraph_, released_, nullptr);
        cueWait_.Begin();
        // The start-up thread wakes the wait; the 250 ms only make a missed wake cost a moment.
        // A start-up that never ends (a plugin hanging in the scan) fails the clip after two
        // minutes instead of holding the window's input for ever.
        QElapsedTimer waited;
        waited.start();
        while (!gstStartup_->Finished() && !cueWait_.Cancelled() && waited.elapsed() < kGStreamerStartBoundMs)
            cueWait_.WaitFor(250);
        if (!gstStartup_->Finished() && !cueWait_.Cancelled()) {
            if (why) *why = QStringLiteral("GStreamer did not finish starting within two minutes");
            return false;
        }
        if (cueWait_.Cancelled()) {
            if (why) *why = QStringLiteral("the wait for GStreamer was given up: the clip was released or the program is ending");
            return false;
        }
    }
    return gstStartup_->Started(why) && CanCreateGraphs(why);
}

void MediaPlayer::NotifyFrameFromAnyThread() {
    if (QThread::currentThread() == thread()) {
        emit FrameChanged();
        return;
    }
    if (framePending.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            framePending.store(false);
            emit FrameChanged();
        },
        Qt::QueuedConnection);
}

RenderResult MediaPlayer::RenderFile(const QString& absolutePath, QString* why) {
    if (waiting_) {
        if (why) *why = QStringLiteral("another clip is still being cued");
        return RenderResult::Failed;
    }
    if (!graph) {
        if (why) *why = QStringLiteral("there is no media graph");
        return RenderResult::Failed;
    }
    if (graph->HoldsContent()) {
        // Rendering into a graph that holds a clip would leave both playing; the old one goes.
        ReleaseGraph();
        graph = std::make_unique<MediaGraph>();
    }

    const QFileInfo file(absolutePath);
    if (!file.isFile() || !file.isReadable()) {
        if (why) *why = QStringLiteral("the file cannot be opened");
        return RenderResult::Failed;
    }
    if (file.size() == 0) {
        if (why) *why = QStringLiteral("the file is empty");
        return RenderResult::Failed;
    }

    RenderResult result = RenderResult::Failed;
    std::unique_ptr<MediaGraph> rendered;
    const auto ready = [this] { NotifyFrameFromAnyThread(); };
    if (IsAnimatedGif(absolutePath)) {
        rendered = RenderAnimatedGif(absolutePath, pictureSize_, ready, &result, why);
    } else if (IsStillPictureFile(absolutePath)) {
        rendered = RenderStillPicture(absolutePath, pictureSize_, &result, why);
    } else {
        if (!WaitForGStreamer(why)) return RenderResult::Failed;
        const WaitingOperation operation(waiting_, waitingGraph_, released_, nullptr);
        rendered = RenderPipeline(absolutePath, ready, cueWait_, &result, why);
        // Whatever the cue came to, the clip was released meanwhile and must not come back.
        if (cueWait_.Cancelled()) {
            if (why) *why = QStringLiteral("the cue was given up: the clip was released or the program is ending");
            return RenderResult::Failed;
        }
    }
    if (!rendered) return result;

    graph = std::move(rendered);
    graph->Pause();
    playState = Paused;
    emit FrameChanged();
    return RenderResult::Rendered;
}

bool MediaPlayer::HasVideo() const { return graph && graph->HasVideo(); }

QImage MediaPlayer::CurrentFrame() const { return graph ? graph->CurrentFrame() : QImage(); }

void MediaPlayer::PlayPause() {
    if (!graph || waiting_) return;
    if (playState == Running) {
        graph->Pause();
        playState = Paused;
    } else {
        graph->Run();
        playState = Running;
    }
}

void MediaPlayer::Stop() {
    if (!graph || waiting_) return;
    MediaGraph* const stopping = graph.get();
    const WaitingOperation operation(waiting_, waitingGraph_, released_, stopping);
    const auto released = [&] { return graph.get() != stopping; };
    stopping->Stop();
    if (released()) return;
    playState = Stopped;
    if (stopping->CanSeek()) {
        stopping->Rewind();
        if (released()) return;
        stopping->Pause();
        playState = Paused;
    }
}

qint64 MediaPlayer::PositionMs() const { return graph ? graph->PositionMs() : 0; }

qint64 MediaPlayer::DurationMs() const { return graph ? graph->DurationMs() : 0; }

bool MediaPlayer::ClipEnded() const { return graph && graph->ClipEnded(); }
