// The database worker on its own, without a database: calls run in order on one thread of its
// own, a failure of a call reaches its caller and leaves the worker going, a Cancel reaches the
// hook and the cancel point of the running call, and shut-down runs the last work after the rest
// and waits for what still runs only within its bound. Each wait is a latch the test opens.

#include "db/DbWorker.h"
#include "db/ado/CancelPoint.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int kGenerousMs = 10000;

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

// Counts the frames of the waits it is told of.
class CountingView final : public WaitView {
public:
    void WaitBegins(DbWorker&) override { ++begins; }
    void WaitEnds() override { ++ends; }
    void LongWaitBegins(WaitKind) override {}
    void LongWaitEnds() override {}
    int begins = 0;
    int ends = 0;
};

}  // namespace

class DbWorkerTest : public QObject {
    Q_OBJECT

private slots:
    // Calls run one after another, in the order they were made, on one thread that is not the
    // caller's; a call made while another waits (from a timer) queues behind it, and only the
    // outermost wait is framed for the window.
    void callsRunInOrderOnTheirOwnThread() {
        DbWorker worker;
        CountingView view;
        worker.SetWaitView(&view);
        std::vector<int> order;
        std::vector<Qt::HANDLE> threads;
        Latch first;
        QTimer::singleShot(0, &worker, [&] {
            first.Open();
            QVERIFY(worker.Run([&] {
                order.push_back(2);
                threads.push_back(QThread::currentThreadId());
            }));
        });
        QVERIFY(worker.Run([&] {
            first.Wait();
            order.push_back(1);
            threads.push_back(QThread::currentThreadId());
        }));
        QVERIFY(worker.Run([&] {
            order.push_back(3);
            threads.push_back(QThread::currentThreadId());
        }));
        QCOMPARE(order, (std::vector<int>{1, 2, 3}));
        QCOMPARE(threads.size(), std::size_t(3));
        QVERIFY(threads[0] != QThread::currentThreadId());
        QCOMPARE(threads[1], threads[0]);
        QCOMPARE(threads[2], threads[0]);
        QCOMPARE(view.begins, 2);
        QCOMPARE(view.ends, 2);
        QVERIFY(!worker.Running());
    }

    // What a call throws reaches its caller; the worker goes on with the next call.
    void aFailureReachesTheCaller() {
        DbWorker worker;
        bool caught = false;
        try {
            worker.Run([] { throw std::runtime_error("the server went away"); });
        } catch (const std::runtime_error& error) {
            caught = QByteArray(error.what()) == "the server went away";
        }
        QVERIFY(caught);
        bool ran = false;
        QVERIFY(worker.Run([&ran] { ran = true; }));
        QVERIFY(ran);
    }

    // A Cancel reaches the hook on the waiting thread and every target registered at the running
    // call's cancel point, also one registered after it; the call is reported cancelled, and
    // what it threw on its way out is dropped. The next call starts uncancelled.
    void cancelReachesTheHookAndTheCancelPoint() {
        DbWorker worker;
        Latch cancelled;
        std::atomic<int> targetRuns{0};
        Qt::HANDLE hookThread = nullptr;
        bool lateTargetRanAtOnce = false;
        bool sawCancel = false;
        worker.SetCancelHook([&] { hookThread = QThread::currentThreadId(); });
        std::atomic<bool> waiting{false};
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &worker, [&] {
            if (waiting && targetRuns == 0) worker.Cancel();
        });
        poll.start(5);
        const bool finished = worker.Run([&] {
            ado::CancelPoint* point = ado::CancelPoint::Current();
            if (!point) throw std::logic_error("no cancel point");
            const std::shared_ptr<void> registration = point->Register([&] {
                ++targetRuns;
                cancelled.Open();
            });
            waiting = true;
            cancelled.Wait();
            sawCancel = worker.CancelRequested();
            std::atomic<bool> late{false};
            const std::shared_ptr<void> lateRegistration = point->Register([&late] { late = true; });
            lateTargetRanAtOnce = late;
            throw std::runtime_error("statement interrupted");
        });
        poll.stop();
        QVERIFY(!finished);
        QCOMPARE(hookThread, QThread::currentThreadId());
        QVERIFY(targetRuns >= 1);
        QVERIFY(sawCancel);
        QVERIFY(lateTargetRanAtOnce);
        // The next call's point has forgotten the Cancel.
        bool fresh = false;
        QVERIFY(worker.Run([&fresh] { fresh = !ado::CancelPoint::Current()->Cancelled(); }));
        QVERIFY(fresh);
        QVERIFY(!worker.CancelRequested());
    }

    // CancelSoon runs the hook on a thread of its own: a hook that waits does not hold the caller.
    void cancelSoonRunsTheHookElsewhere() {
        DbWorker worker;
        Latch hookMayEnd;
        Latch work;
        std::atomic<Qt::HANDLE> hookThread{nullptr};
        worker.SetCancelHook([&] {
            hookThread = QThread::currentThreadId();
            work.Open();
            hookMayEnd.Wait();
        });
        QTimer::singleShot(0, &worker, [&worker] { worker.CancelSoon(); });
        QVERIFY(!worker.Run([&work] { work.Wait(); }));
        QVERIFY(hookThread != nullptr);
        QVERIFY(hookThread != QThread::currentThreadId());
        // A cancel still on its way counts as work left at shut-down.
        QVERIFY(!worker.Finish(std::chrono::milliseconds(20)));
        hookMayEnd.Open();
        QVERIFY(QTest::qWaitFor([&worker] { return !worker.Abandoned(); }, kGenerousMs));
        QVERIFY(worker.Finish(std::chrono::milliseconds(kGenerousMs)));
    }

    // Shut-down runs the last work after what was queued, on the worker's thread; work that its
    // call gave up on and that still runs (a connect waiting for its server) is waited for only
    // within the bound.
    void shutDownWaitsWithinItsBound() {
        DbWorker worker;
        std::shared_ptr<void> straggler;
        QVERIFY(worker.Run([&straggler] { straggler = ado::CancelPoint::Current()->Straggle(); }));
        QVERIFY(!worker.Finish(std::chrono::milliseconds(20)));
        std::thread ends([&straggler] { straggler.reset(); });
        Qt::HANDLE lastThread = nullptr;
        QVERIFY(
            worker.Finish(std::chrono::milliseconds(kGenerousMs), [&lastThread] { lastThread = QThread::currentThreadId(); }));
        ends.join();
        QVERIFY(lastThread != nullptr);
        QVERIFY(lastThread != QThread::currentThreadId());
        QVERIFY(!worker.Abandoned());
    }
};

QTEST_GUILESS_MAIN(DbWorkerTest)
#include "test_db_worker.moc"
