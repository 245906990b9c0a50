#pragma once
// How the main window shows that a database call takes long: the wait cursor, "working..." on its
// status line and, for reads, stores and saves, a progress window whose Cancel stops the call.

#include "app/CallInputHold.h"
#include "db/DbWorker.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class ProgressWindow;
class QLabel;
class QWidget;

class BusyState final : public WaitView {
public:
    // cancel stops the running call (the session's Cancel).
    BusyState(QWidget* window, QLabel* statusLine, std::function<void()> cancel);
    ~BusyState() override;

    void WaitBegins(DbWorker& worker) override { hold_.Begin(worker); }
    void WaitEnds() override { hold_.End(); }
    void LongWaitBegins(WaitKind kind) override;
    void LongWaitEnds() override;
    // Only the progress windows take input while a call runs.
    static bool LetsInputThrough(QObject* receiver);
    CallInputHold& Hold() { return hold_; }

    // The text the status line shows while a long call runs.
    static const QString kWorkingText;

private:
    QWidget* window_;
    QPointer<QLabel> statusLine_;
    std::function<void()> cancel_;
    std::unique_ptr<ProgressWindow> progress_;
    QString keptStatus_;
    bool busy_ = false;
    CallInputHold hold_{&BusyState::LetsInputThrough};
};
