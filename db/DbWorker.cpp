#include "db/DbWorker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// One call handed to the worker thread. Shared, so that a call given up on may finish later.
struct Job {
    std::function<void()> work;
    std::exception_ptr failure;
    bool done = false;
    QEventLoop* loop = nullptr;  // the waiting loop, while it waits
};

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Drop:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

}  // namespace

// What shut-down waits for besides the thread's queue: cancels running on threads of their own.
struct DbWorker::Stragglers {
    std::mutex mutex;
    std::condition_variable changed;
    int cancels = 0;
    bool lastDone = false;  // Finish's last work has run
};

DbWorker::DbWorker() : stragglers_(std::make_shared<Stragglers>()) {
    closeDeadline_.setSingleShot(true);
    connect(&closeDeadline_, &QTimer::timeout, this, [this] {
        if (running_ && closeOverdue_) closeOverdue_();
    });
}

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

void DbWorker::SetCloseBound(QObject* window, std::chrono::milliseconds bound, std::function<void()> overdue) {
    boundWindow_ = window;
    closeBound_ = bound;
    closeOverdue_ = std::move(overdue);
}

void DbWorker::CancelForClose() {
    if (!running_) return;
    cancelRequested_ = true;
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
        QMetaObject::invokeMethod(context_, [last = std::move(last), stragglers = stragglers_] {
            try {
                if (last) last();
            } catch (...) {
            }
            const std::lock_guard done(stragglers->mutex);
            stragglers->lastDone = true;
            stragglers->changed.notify_all();
        });
    } else {
        // No thread was ever started: nothing runs, and last runs here.
        lock.unlock();
        if (last) last();
        lock.lock();
        stragglers_->lastDone = true;
    }
    const bool ended =
        stragglers_->changed.wait_until(lock, deadline, [this] { return stragglers_->lastDone && stragglers_->cancels == 0; });
    lock.unlock();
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
    if (!QCoreApplication::instance() || QThread::currentThread() != thread() || (thread_ && QThread::currentThread() == thread_.get())) {
        work();
        return true;
    }
    EnsureThread();
    // A call made while another one waits (from a timer, say) queues behind it on the worker and
    // waits in a loop of its own; only the outermost wait holds input and shows the busy state.
    const bool outermost = !running_;
    if (outermost) {
        cancelRequested_ = false;
        running_ = true;
    }

    auto job = std::make_shared<Job>();
    job->work = work;
    QEventLoop loop;
    job->loop = &loop;
    QMetaObject::invokeMethod(context_, [job] {
        try {
            job->work();
        } catch (...) {
            job->failure = std::current_exception();
        }
        // The waiting side learns of the end on its own thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [job] {
                job->done = true;
                if (job->loop) job->loop->quit();
            },
            Qt::QueuedConnection);
    });

    QTimer longWait;
    bool shownLong = false;
    QTimer cancelPoll;
    // A close already waits for the call before this one: this one is only in its way.
    if (outermost && closeAsked_) CancelForClose();
    if (outermost) {
        longWait.setSingleShot(true);
        connect(&longWait, &QTimer::timeout, this, [&] {
            shownLong = true;
            if (view_) view_->LongWaitBegins(kind);
        });
        longWait.start(kLongWaitMs);
        QCoreApplication::instance()->installEventFilter(this);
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
        QCoreApplication::instance()->removeEventFilter(this);
        longWait.stop();
        if (shownLong && view_) view_->LongWaitEnds();
        running_ = false;
        cancelled = cancelRequested_.exchange(false);
        const QList<QPointer<QObject>> closes = std::exchange(closesHeld_, {});
        for (const QPointer<QObject>& window : closes)
            if (window) QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
    }
    // Cancelled: whatever the call threw on its way out is no failure to report.
    if (!job->done || cancelled) return false;
    if (job->failure) std::rethrow_exception(job->failure);
    return true;
}

void DbWorker::Cancel() {
    if (!running_) return;
    cancelRequested_ = true;
    if (cancelHook_) cancelHook_();
}

bool DbWorker::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Close && watched->isWidgetType()) {
        // Closing a window while a call runs: the call is cancelled and the window closes after it.
        if (!closesHeld_.contains(watched)) closesHeld_.append(watched);
        event->ignore();
        CancelForClose();
        if (watched == boundWindow_ && closeOverdue_ && !closeAsked_) {
            closeAsked_ = true;
            closeDeadline_.start(closeBound_);
        }
        return true;
    }
    if (IsUserInput(type) && !(view_ && view_->LetsInputThrough(watched))) return true;
    return QObject::eventFilter(watched, event);
}
