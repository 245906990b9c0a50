#include "db/DbWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

// Calls and their results cross threads through Qt's event queues. Qt is not built with
// ThreadSanitizer, which then cannot see the queues' locks: under it, each crossing is told to it.
#if defined(__SANITIZE_THREAD__)
#define TIRVASSO_TELL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TIRVASSO_TELL_TSAN 1
#endif
#endif
#ifdef TIRVASSO_TELL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace {

#ifdef TIRVASSO_TELL_TSAN
// The one place the crossings synchronise on: the receiving side takes it before it reads
// anything of what was handed over, captures included.
char g_crossing;
void Handing() { __tsan_release(&g_crossing); }
void Taking() { __tsan_acquire(&g_crossing); }
#else
void Handing() {}
void Taking() {}
#endif

// Work handed to another thread's queue: handed over once it is written where the queue keeps
// it (the last move), taken before it is read there.
template <typename Work>
class Crossing {
public:
    explicit Crossing(Work work) : work_(std::move(work)) {}
    Crossing(Crossing&& other) noexcept : work_(std::move(other.work_)) { Handing(); }
    Crossing(const Crossing&) = delete;
    Crossing& operator=(const Crossing&) = delete;
    Crossing& operator=(Crossing&&) = delete;
    ~Crossing() = default;
    void operator()() {
        Taking();
        work_();
    }

private:
    Work work_;
};

// One call handed to the worker thread. Shared, so that a call given up on may finish later.
struct Job {
    std::function<void()> work;
    std::exception_ptr failure;
    bool done = false;
    QEventLoop* loop = nullptr;  // the waiting loop, while it waits
};

}  // namespace

// What shut-down waits for besides the thread's queue: cancels running on threads of their own.
struct DbWorker::Stragglers {
    std::mutex mutex;
    std::condition_variable changed;
    int cancels = 0;
    bool lastDone = false;  // Finish's last work has run
};

DbWorker::DbWorker() : stragglers_(std::make_shared<Stragglers>()) {}

DbWorker::~DbWorker() {
    if (!thread_) return;
    if (Abandoned()) {
        // Still in use by the work it was left to; the process ends before that work does.
        (void)thread_.release();
        return;
    }
    thread_->quit();
    thread_->wait();
    // Its thread has ended: nothing runs on it any more.
    delete context_;
}

bool DbWorker::Abandoned() const {
    if (!abandoned_) return false;
    const std::lock_guard lock(stragglers_->mutex);
    return !stragglers_->lastDone || stragglers_->cancels > 0;
}

void DbWorker::CancelSoon() {
    if (!running_) return;
    cancelRequested_ = true;
    point_.Cancel();
    if (!cancelHook_) return;
    {
        const std::lock_guard lock(stragglers_->mutex);
        ++stragglers_->cancels;
    }
    std::thread([hook = cancelHook_, stragglers = stragglers_] {
        hook();
        const std::lock_guard lock(stragglers->mutex);
        --stragglers->cancels;
        stragglers->changed.notify_all();
    }).detach();
}

bool DbWorker::Finish(std::chrono::milliseconds bound, std::function<void()> last) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(stragglers_->mutex);
    if (thread_) {
        stragglers_->lastDone = false;
        // Queued behind whatever still runs there, so it runs only once that has ended.
        QMetaObject::invokeMethod(context_, Crossing([last = std::move(last), stragglers = stragglers_] {
                                      try {
                                          if (last) last();
                                      } catch (...) {
                                      }
                                      const std::lock_guard done(stragglers->mutex);
                                      stragglers->lastDone = true;
                                      stragglers->changed.notify_all();
                                  }));
    } else {
        // No thread was ever started: nothing runs, and last runs here.
        lock.unlock();
        if (last) last();
        lock.lock();
        stragglers_->lastDone = true;
    }
    bool ended =
        stragglers_->changed.wait_until(lock, deadline, [this] { return stragglers_->lastDone && stragglers_->cancels == 0; });
    lock.unlock();
    // A connect given up on holds nothing of the session's, but it runs in the libraries, which
    // the process's shut-down takes down: it is waited for like the rest.
    ended = ended && point_.WaitForStragglers(deadline);
    if (!ended) {
        abandoned_ = true;
        return false;
    }
    if (!thread_) return true;
    thread_->quit();
    // Its queue is empty: only the event loop's return is left.
    thread_->wait();
    delete context_;
    context_ = nullptr;
    thread_.reset();
    return true;
}

void DbWorker::EnsureThread() {
    if (thread_) return;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("database"));
    auto* context = new QObject;
    context->moveToThread(thread_.get());
    context_ = context;
    thread_->start();
}

bool DbWorker::Run(const std::function<void()>& work, WaitKind kind, bool abandonOnCancel) {
    if (!QCoreApplication::instance() || QThread::currentThread() != thread() ||
        (thread_ && QThread::currentThread() == thread_.get())) {
        work();
        return true;
    }
    EnsureThread();
    // A call made while another one waits (from a timer, say) queues behind it on the worker and
    // waits in a loop of its own; only the outermost wait holds input and shows the busy state.
    const bool outermost = !running_;
    if (outermost) {
        cancelRequested_ = false;
        point_.Reset();
        running_ = true;
    }

    auto job = std::make_shared<Job>();
    job->work = work;
    QEventLoop loop;
    job->loop = &loop;
    QMetaObject::invokeMethod(context_, Crossing([job, point = &point_] {
                                  const ado::CancelPoint::Scope scope(point);
                                  try {
                                      job->work();
                                  } catch (...) {
                                      job->failure = std::current_exception();
                                  }
                                  // The waiting side learns of the end on its own thread.
                                  QMetaObject::invokeMethod(QCoreApplication::instance(), Crossing([job] {
                                                                job->done = true;
                                                                if (job->loop) job->loop->quit();
                                                            }),
                                                            Qt::QueuedConnection);
                              }));

    QTimer longWait;
    bool shownLong = false;
    QTimer cancelPoll;
    if (outermost && view_) view_->WaitBegins(*this);
    if (outermost) {
        longWait.setSingleShot(true);
        connect(&longWait, &QTimer::timeout, this, [&] {
            shownLong = true;
            if (view_) view_->LongWaitBegins(kind);
        });
        longWait.start(kLongWaitMs);
    }
    if (abandonOnCancel) {
        // Cancel ends this wait at once; the call finishes on its own.
        connect(&cancelPoll, &QTimer::timeout, this, [this, &loop] {
            if (cancelRequested_) loop.quit();
        });
        cancelPoll.start(20);
    }
    while (!job->done && !(abandonOnCancel && cancelRequested_)) loop.exec();
    job->loop = nullptr;
    cancelPoll.stop();

    bool cancelled = cancelRequested_;
    if (outermost) {
        longWait.stop();
        if (shownLong && view_) view_->LongWaitEnds();
        running_ = false;
        cancelled = cancelRequested_.exchange(false);
        if (view_) view_->WaitEnds();
    }
    // Cancelled: whatever the call threw on its way out is no failure to report.
    if (!job->done || cancelled) return false;
    if (job->failure) std::rethrow_exception(job->failure);
    return true;
}

void DbWorker::Cancel() {
    if (!running_) return;
    cancelRequested_ = true;
    point_.Cancel();
    if (cancelHook_) cancelHook_();
}
