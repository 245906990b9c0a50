#pragma once
// What the windows do while a database call runs. The window waits for the call in an event loop
// of its own; meanwhile user input to the program's windows is held, so that no second command
// starts until the running one ends (only what cancels the call gets through), and a close of a
// window is held too: it cancels the call, and the window closes once the call has ended.

#include "db/DbWorker.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class CallInputHold final : public QObject {
public:
    // letsThrough: input that reaches this object while a call runs is let through (the
    // progress window's Cancel).
    explicit CallInputHold(std::function<bool(QObject*)> letsThrough);

    // Around each outermost wait of worker (its WaitView's WaitBegins and WaitEnds).
    void Begin(DbWorker& worker);
    void End();

    // Shut-down. A close of window held while a call runs gives the call `bound` to end, counted
    // from the first such close; past it, overdue is called while the call still runs. The call
    // holds its caller's stack, so overdue must not return: it ends the process.
    void SetCloseBound(QObject* window, std::chrono::milliseconds bound, std::function<void()> overdue);

    // Which events count as user input, held during a call.
    static bool IsUserInput(QEvent::Type type);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(QObject*)> letsThrough_;
    DbWorker* worker_ = nullptr;  // the one whose calls it holds input for, from the first on
    bool holding_ = false;
    QList<QPointer<QObject>> closesHeld_;

    QPointer<QObject> boundWindow_;
    std::chrono::milliseconds closeBound_{0};
    std::function<void()> closeOverdue_;
    bool closeAsked_ = false;  // from the first held close of boundWindow_ on
    QTimer closeDeadline_;
};
