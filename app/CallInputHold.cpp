/*
 * Holds user input and window closes while a database call runs, through an event filter on the
 * whole application that Begin installs and End removes. The filter drops input unless
 * letsThrough_ accepts its receiver; a close is refused, remembered and turned into a cancel of
 * the worker, and End replays it. A close of the bound window also starts a one-shot deadline,
 * which calls closeOverdue_ if a call is running when it expires.
 */
#include "app/CallInputHold.h"

#include <QCoreApplication>

CallInputHold::CallInputHold(std::function<bool(QObject*)> letsThrough) : letsThrough_(std::move(letsThrough)) {
    closeDeadline_.setSingleShot(true);
    connect(&closeDeadline_, &QTimer::timeout, this, [this] {
        // End leaves the timer running, so on expiry the worker is asked whether a call still
        // runs.
        if (worker_ && worker_->Running() && closeOverdue_) closeOverdue_();
    });
}

bool CallInputHold::IsUserInput(QEvent::Type type) {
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
    case QEvent::TabletRelease: return true;
    default: return false;
    }
}

void CallInputHold::SetCloseBound(QObject* window, std::chrono::milliseconds bound, std::function<void()> overdue) {
    boundWindow_ = window;
    closeBound_ = bound;
    closeOverdue_ = std::move(overdue);
}

void CallInputHold::Begin(DbWorker& worker) {
    worker_ = &worker;
    if (holding_) return;
    holding_ = true;
    // A close already waits for the call before this one: this one is only in its way.
    if (closeAsked_) worker.CancelSoon();
    QCoreApplication::instance()->installEventFilter(this);
}

void CallInputHold::End() {
    if (!holding_) return;
    holding_ = false;
    QCoreApplication::instance()->removeEventFilter(this);
    // The list is emptied first and the closes are queued, so a window closes from the event loop
    // and not inside End.
    const QList<QPointer<QObject>> closes = std::exchange(closesHeld_, {});
    for (const QPointer<QObject>& window : closes)
        if (window) QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
}

bool CallInputHold::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Close && watched->isWidgetType()) {
        // Closing a window while a call runs: the call is cancelled and the window closes after it.
        if (!closesHeld_.contains(watched)) closesHeld_.append(watched);
        // A close event starts out accepted, and Qt would go on to close the window even though
        // the filter swallows it.
        event->ignore();
        if (worker_) worker_->CancelSoon();
        if (watched == boundWindow_ && closeOverdue_ && !closeAsked_) {
            closeAsked_ = true;
            closeDeadline_.start(closeBound_);
        }
        return true;
    }
    if (IsUserInput(type) && !(letsThrough_ && letsThrough_(watched))) return true;
    return QObject::eventFilter(watched, event);
}
