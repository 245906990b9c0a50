#include "db/DbWorker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <exception>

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

DbWorker::DbWorker() = default;

DbWorker::~DbWorker() {
    if (!thread_) return;
    thread_->quit();
    thread_->wait();
    // Its thread has ended: nothing runs on it any more.
    delete context_;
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
        Cancel();
        return true;
    }
    if (IsUserInput(type) && !(view_ && view_->LetsInputThrough(watched))) return true;
    return QObject::eventFilter(watched, event);
}
