#pragma once
// The thread on which all of a session's database calls run, so that the window goes on painting
// and moving while the server works. The caller waits in an event loop of its own; what the
// window does meanwhile (which input it holds, what it does with a close) is the window's own,
// told through its WaitView. The driver's handles and the SQLite connection are only ever used by
// this one thread at a time.

#include "db/ado/CancelPoint.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QThread;

// What a wait is for: transfers (reads, stores, saves) show a progress window with Cancel when
// they take long; other calls only the wait cursor and the "working" line.
enum class WaitKind { Plain, Transfer };

class DbWorker;

// How the window goes through a wait. WaitBegins and WaitEnds frame every outermost wait (one
// that no other wait encloses); LongWaitBegins comes only once the call has taken ~300 ms.
class WaitView {
public:
    virtual ~WaitView() = default;
    virtual void WaitBegins(DbWorker& /*worker*/) {}
    virtual void WaitEnds() {}
    virtual void LongWaitBegins(WaitKind kind) = 0;
    virtual void LongWaitEnds() = 0;
};

class DbWorker : public QObject {
    Q_OBJECT
public:
    // Calls slower than this show the busy state.
    static constexpr int kLongWaitMs = 300;

    DbWorker();
    // Ends the thread, waiting for work still running (a connect given up on) unless Finish left
    // it to that work: then nothing of the thread is touched.
    ~DbWorker() override;

    // Runs work on the worker thread and returns when it is done, rethrowing here whatever it threw.
    // Called on the worker thread itself, or without an application object, work runs at once.
    // False when the call was cancelled, finished or not (what it threw then is dropped); callers
    // that must know whether it got done look at what it left. With abandonOnCancel the
    // wait ends at once on Cancel and work finishes on its own: it must then hold nothing of the
    // caller's by reference.
    bool Run(const std::function<void()>& work, WaitKind kind = WaitKind::Plain, bool abandonOnCancel = false);

    // From the waiting thread (the progress window's Cancel): the running call is asked to stop
    // through the cancel hook and its cancel point (a connect under way ends at once); work that
    // checks CancelRequested stops at its next look.
    void Cancel();
    // The same for a caller that must not wait even for the cancel (closing the window): the hook
    // runs on a thread of its own, so that a cancel that waits for an answer cannot hold it.
    void CancelSoon();
    bool CancelRequested() const { return cancelRequested_.load(); }
    bool Running() const { return running_; }

    void SetWaitView(WaitView* view) { view_ = view; }
    WaitView* View() const { return view_; }
    // Stops the database call under way (SQLCancel, sqlite3_interrupt); called from the waiting thread.
    void SetCancelHook(std::function<void()> hook) { cancelHook_ = std::move(hook); }

    // From the thread that called Run, once no Run waits any more: runs last (may be empty) on the
    // thread after the work queued there, then ends the thread, all within bound; connects given
    // up on that still wait for their servers count as work. False when work still runs after
    // the bound (a call on a server that stopped answering): the thread is then left to it, and
    // whatever it uses must stay untouched until the process ends.
    bool Finish(std::chrono::milliseconds bound, std::function<void()> last = {});
    // Finish gave up, and the work it was left to (with last after it) still runs.
    bool Abandoned() const;

private:
    struct Stragglers;

    void EnsureThread();

    std::unique_ptr<QThread> thread_;
    QObject* context_ = nullptr;  // lives on the worker thread
    WaitView* view_ = nullptr;
    std::function<void()> cancelHook_;
    std::atomic<bool> cancelRequested_{false};
    bool running_ = false;
    // Where the calls' work registers what a Cancel must reach besides the hook's target.
    ado::CancelPoint point_;
    std::shared_ptr<Stragglers> stragglers_;  // cancels still on their way
    bool abandoned_ = false;
};
