#pragma once
// A request to stop from outside the window (SIGTERM from the session or a service manager,
// SIGINT, SIGHUP) ends the program as closing its windows does: a call under way is cancelled
// and given its bound, so a store is rolled back, never cut off half-done, and the run log and
// the temp folder are closed as on any end. A modal window (the progress window) blocks a close
// from the window manager, but not these.

#include <QObject>

#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
public:
    // onSignal runs on this object's thread, in its event loop, once per signal received.
    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void Take();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> onSignal_;
};
