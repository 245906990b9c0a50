#include "media/player/CueWait.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <chrono>

namespace {

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop: return true;
    default: return false;
    }
}

QWindow* ModalWindow() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::modalWindow() : nullptr;
}

// Holds the user's input to the application's windows while it lives. Moves, hovering and
// painting go on; a window the user asked to close is closed once the hold ends.
class HeldInput final : public QObject {
public:
    explicit HeldInput(const CueWait::InputPasses& passes) : passes_(passes), modalAtStart_(ModalWindow()) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~HeldInput() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (const QPointer<QObject>& window : closeAsked_) {
            if (window) QCoreApplication::postEvent(window, new QCloseEvent);
        }
    }
    HeldInput(const HeldInput&) = delete;
    HeldInput& operator=(const HeldInput&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // A message box opened by whatever ran during the wait must be answerable, or the wait
        // could never end; the windows below it are held by their modality anyway.
        if (ModalWindow() != modalAtStart_) return false;
        if (event->type() == QEvent::Close && receiver->isWindowType()) {
            // Closing the window now would tear down the code that waits, under its feet.
            if (!closeAsked_.contains(receiver)) closeAsked_.append(receiver);
            event->ignore();
            return true;
        }
        if (!IsUserInput(event->type())) return false;
        return !(passes_ && passes_(receiver, event));
    }

private:
    const CueWait::InputPasses& passes_;
    QPointer<QWindow> modalAtStart_;
    QList<QPointer<QObject>> closeAsked_;
};

}  // namespace

void CueWait::Begin() {
    cancelled_ = false;
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

void CueWait::Wake() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    woken_.notify_all();
    if (!QCoreApplication::instance() || posted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            posted_.store(false);
            EndLoop();
        },
        Qt::QueuedConnection);
}

void CueWait::Cancel() {
    cancelled_ = true;
    EndLoop();
}

bool CueWait::TakeWake() {
    std::lock_guard lock(mutex_);
    const bool was = signalled_;
    signalled_ = false;
    return was;
}

bool CueWait::CanRunEventLoop() const {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() && thread() == app->thread();
}

void CueWait::WaitFor(qint64 timeoutMs) {
    if (cancelled_ || timeoutMs <= 0 || TakeWake()) return;
    if (!CanRunEventLoop()) {
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; });
        signalled_ = false;
        return;
    }

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [this] { EndLoop(); });
    timer.start(std::chrono::milliseconds(timeoutMs));
    {
        HeldInput held(passes_);
        loop_ = &loop;
        endedByUs_ = false;
        loop.exec();
        loop_ = nullptr;
    }
    // Every end of ours goes through EndLoop; any other came from the application quitting,
    // which also ends every later event loop at once: there is nothing left to wait for.
    if (!endedByUs_) cancelled_ = true;
    TakeWake();
}

void CueWait::EndLoop() {
    if (!loop_) return;
    endedByUs_ = true;
    loop_->quit();
}
