#pragma once
// What a user sees as the window answering or not: the longest time the event loop of the
// calling thread went without a turn while a probe lived.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

class LoopProbe {
public:
    LoopProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
        clock_.start();
        timer_.start();
    }
    qint64 LongestGapMs() const { return std::max(longest_, clock_.elapsed() - last_); }
    qint64 ElapsedMs() const { return clock_.elapsed(); }

private:
    void Turn() {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// A bound for the window answering, far above a turn of the loop and below a frozen window: the
// waits it guards last 5 s and more, or until the test lets go. It is wide because a loaded
// machine (two suites, a build beside them) stalls a process for some hundred milliseconds now and
// then; under AddressSanitizer every turn runs a few times slower too.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kAnswersWithinMs = 2000;
#else
constexpr qint64 kAnswersWithinMs = 1000;
#endif
