#pragma once
// The thread on which all of a session's database calls run, so that the window goes on painting
// and moving while the server works. The caller waits in an event loop of its own; meanwhile user
// input to the program's windows is held, so no second command starts until the running one ends.
// The driver's handles and the SQLite connection are only ever used by this one thread at a time.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QThread;

// What a wait is for: transfers (reads, stores, saves) show a progress window with Cancel when
// they take long; other calls only the wait cursor and the "working" line.
enum class WaitKind { Plain, Transfer };

// How the window shows a wait. Begin comes only once the call has taken ~300 ms.
class WaitView {
public:
    virtual ~WaitView() = default;
    virtual void LongWaitBegins(WaitKind kind) = 0;
    virtual void LongWaitEnds() = 0;
    // Input that reaches this object while a call runs is let through (the progress window's Cancel).
    virtual bool LetsInputThrough(QObject* receiver) const = 0;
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

    // From the waiting thread (the progress window's Cancel, closing the window): the running call
    // is asked to stop through the cancel hook; work that checks CancelRequested stops at its next look.
    void Cancel();
    bool CancelRequested() const { return cancelRequested_.load(); }
    bool Running() const { return running_; }

    void SetWaitView(WaitView* view) { view_ = view; }
    // Stops the database call under way (SQLCancel, sqlite3_interrupt); called from the waiting thread.
    void SetCancelHook(std::function<void()> hook) { cancelHook_ = std::move(hook); }

    // A close of a window that arrived during a call: the window is closed once the call is done.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Shut-down. A close of window held while a call runs gives the call `bound` to end, counted
    // from the first such close; past it, overdue is called while the call still runs. The call
    // holds its caller's stack, so overdue must not return: it ends the process.
    void SetCloseBound(QObject* window, std::chrono::milliseconds bound, std::function<void()> overdue);
    // From the thread that called Run, once no Run waits any more: runs last (may be empty) on the
    // thread after the work queued there, then ends the thread, all within bound. False when work
    // still runs after the bound (a connect given up on, a call on a server that stopped
    // answering): the thread is then left to it, and whatever it uses must stay untouched until
    // the process ends.
    bool Finish(std::chrono::milliseconds bound, std::function<void()> last = {});
    // Finish gave up, and the work it was left to (with last after it) still runs.
    bool Abandoned() const;

private:
    struct Stragglers;

    void EnsureThread();
    // Cancel for a close: the hook runs on a thread of its own, so that a cancel that waits for an
    // answer (a KILL on a second connection) cannot hold the closing window.
    void CancelForClose();

    std::unique_ptr<QThread> thread_;
    QObject* context_ = nullptr;  // lives on the worker thread
    WaitView* view_ = nullptr;
    std::function<void()> cancelHook_;
    std::atomic<bool> cancelRequested_{false};
    bool running_ = false;
    QList<QPointer<QObject>> closesHeld_;

    QPointer<QObject> boundWindow_;
    std::chrono::milliseconds closeBound_{0};
    std::function<void()> closeOverdue_;
    bool closeAsked_ = false;  // from the first held close of boundWindow_ on
    QTimer closeDeadline_;
    std::shared_ptr<Stragglers> stragglers_;  // cancels still on their way
    bool abandoned_ = false;
};
