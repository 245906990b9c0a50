#pragma once
// For the start-up benchmark (bench/startup): with TIRVASSO_REPORT_FIRST_PICTURE set, the viewer
// prints "first-picture NS" (CLOCK_MONOTONIC, the same clock for every process on the machine) as
// the display area first paints a picture, and then closes its windows. Without the variable it
// does nothing.

#include <QObject>

class StartupProbe : public QObject {
public:
    StartupProbe();
    ~StartupProbe() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool armed_ = false;
};
