// Shut-down of the database worker is bounded whatever its work does: Finish gives up on work that
// runs on past its bound, and a close of the bound window held during a call is overdue past its
// bound while the call still runs, even when the call's cancel itself never returns (a KILL sent
// to a server that stopped answering). Each wait the test needs is a latch it opens itself.

#include "app/CallInputHold.h"
#include "db/DbWorker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Far past the bounds under test; a wait that ends at all ended by the bound, not by the latch.
constexpr qint64 kGenerousMs = 10000;

class Latch {
public:
    void Open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The window's side, as the viewer's BusyState has it: input and closes held during a call.
class HoldingView final : public WaitView {
public:
    void WaitBegins(DbWorker& worker) override { hold.Begin(worker); }
    void WaitEnds() override { hold.End(); }
    void LongWaitBegins(WaitKind) override {}
    void LongWaitEnds() override {}
    CallInputHold hold{nullptr};
};

}  // namespace

class WorkerShutdownTest : public QObject {
    Q_OBJECT

private slots:
    void finishGivesUpOnWorkThatRunsOn() {
        DbWorker worker;
        Latch latch;
        std::atomic<bool> lastRan{false};
        // A connect given up on: the wait ends on Cancel, the work runs on.
        QTimer::singleShot(50, &worker, [&worker] { worker.Cancel(); });
        QVERIFY(!worker.Run([&latch] { latch.Wait(); }, WaitKind::Plain, true));

        QElapsedTimer took;
        took.start();
        QVERIFY(!worker.Finish(std::chrono::milliseconds(100), [&lastRan] { lastRan = true; }));
        QVERIFY2(took.elapsed() < kGenerousMs, qPrintable(QString::number(took.elapsed())));
        QVERIFY(worker.Abandoned());
        QVERIFY(!lastRan);

        // Once the work ends, the last work runs after it and the thread may end as usual.
        latch.Open();
        QVERIFY(QTest::qWaitFor([&worker] { return !worker.Abandoned(); }, int(kGenerousMs)));
        QVERIFY(lastRan);
    }

    void finishRunsTheLastWorkAndEndsTheThread() {
        DbWorker worker;
        QVERIFY(worker.Run([] {}));
        Qt::HANDLE lastThread = nullptr;
        QVERIFY(
            worker.Finish(std::chrono::milliseconds(kGenerousMs), [&lastThread] { lastThread = QThread::currentThreadId(); }));
        QVERIFY(!worker.Abandoned());
        QVERIFY(lastThread != nullptr);
        QVERIFY(lastThread != QThread::currentThreadId());
    }

    void aHeldCloseIsOverdueWhileTheCallRuns() {
        QWidget window;
        window.show();
        DbWorker worker;
        Latch work;
        Latch cancel;
        std::atomic<bool> cancelled{false};
        Qt::HANDLE cancelThread = nullptr;
        bool overdue = false;
        // The cancel never returns while the call runs: only the bound can end the wait.
        worker.SetCancelHook([&] {
            cancelThread = QThread::currentThreadId();
            cancelled = true;
            cancel.Wait();
        });
        HoldingView view;
        worker.SetWaitView(&view);
        view.hold.SetCloseBound(&window, std::chrono::milliseconds(100), [&] {
            // The viewer ends the process here; the test lets the call end instead.
            overdue = true;
            work.Open();
        });
        QTimer::singleShot(0, &window, [&window] { window.close(); });
        QElapsedTimer took;
        took.start();
        const bool finished = worker.Run([&work] { work.Wait(); });
        QVERIFY2(took.elapsed() < kGenerousMs, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!finished);
        QVERIFY(overdue);
        QVERIFY(cancelled);
        QVERIFY(cancelThread != QThread::currentThreadId());
        // The close held during the call reaches the window after it.
        QVERIFY(QTest::qWaitFor([&window] { return !window.isVisible(); }, int(kGenerousMs)));
        // A cancel still on its way counts as work still running.
        QVERIFY(!worker.Finish(std::chrono::milliseconds(50)));
        cancel.Open();
        QVERIFY(QTest::qWaitFor([&worker] { return !worker.Abandoned(); }, int(kGenerousMs)));
    }

    void aCloseOfAnotherWindowIsNeverOverdue() {
        QWidget window;
        QWidget other;
        other.show();
        DbWorker worker;
        bool overdue = false;
        HoldingView view;
        worker.SetWaitView(&view);
        view.hold.SetCloseBound(&window, std::chrono::milliseconds(1), [&overdue] { overdue = true; });
        QTimer::singleShot(0, &other, [&other] { other.close(); });
        QVERIFY(worker.Run([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }) == false);
        QVERIFY(!overdue);
    }
};

QTEST_MAIN(WorkerShutdownTest)
#include "test_worker_shutdown.moc"
