#pragma once
// Waiting for a pipeline to cue without blocking the user-interface thread.
//
// A cue or a rewind ends when the pipeline's bus says so, on one of GStreamer's threads; a damaged
// clip may take until the time-out. Meanwhile the event loop runs, so the window goes on painting
// and can be moved, while the user's input to the application's windows is held: the mouse
// buttons and keys are swallowed and a request to close a window is kept back until the wait ends,
// so no command re-enters the player in the middle of the one that waits. A modal window opened
// during the wait (a message box) gets its input as usual, and so does input the owner of the
// windows lets pass (see SetPassing).
//
// Without an application object, or off its thread, the wait simply blocks.

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class QEventLoop;

class CueWait : public QObject {
public:
    // Says of a receiver and an input event whether it may pass while input is held.
    using InputPasses = std::function<bool(const QObject* receiver, const QEvent* event)>;

    CueWait() = default;
    ~CueWait() override = default;
    CueWait(const CueWait&) = delete;
    CueWait& operator=(const CueWait&) = delete;

    // Starts a new wait: forgets an earlier cancel and earlier wakes. The owner's thread only.
    void Begin();
    // From any thread: what is waited for may have happened, the waiter should look again.
    void Wake();
    // Returns after a Wake, a Cancel or timeoutMs, whichever comes first. The owner's thread only.
    void WaitFor(qint64 timeoutMs);
    // Gives up the wait in progress and every later one until Begin. The owner's thread only; it
    // comes from something the event loop ran during the wait, such as the clip being released.
    void Cancel();
    // Also true once the application was told to quit during a wait: nothing is waited for then.
    bool Cancelled() const { return cancelled_; }

    // What input may pass during later waits, such as the presses that drag a window without a
    // caption bar; empty lets none pass.
    void SetPassing(InputPasses passes) { passes_ = std::move(passes); }

private:
    bool CanRunEventLoop() const;
    bool TakeWake();
    void EndLoop();

    std::mutex mutex_;
    std::condition_variable woken_;
    bool signalled_ = false;
    // Coalesces the wakes of the streaming threads into one queued call at a time.
    std::atomic<bool> posted_{false};
    QEventLoop* loop_ = nullptr;
    bool endedByUs_ = false;
    InputPasses passes_;
    bool cancelled_ = false;
};
