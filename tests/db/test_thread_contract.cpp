// Where the threads meet in the data-access layer: a Cancel from another thread while the
// connection is replaced, a Cancel of a connect (on every server kind, against a server that
// takes the connection and never answers), a KILL sent against a server that stopped answering,
// and two first connects at once on the ODBC environment. Each wait is made by the test: a proxy
// that holds every byte of the server's, or a lock held on the SQLite file.

#include "db/DbSession.h"
#include "db/ado/Backend.h"
#include "db/ado/Connection.h"
#include "db/ado/ConnectionText.h"
#include "db/ado/MySqlSession.h"
#include "platform/OdbcEnvironment.h"
#include "platform/Registry.h"
#include "tests/db/DbTestSupport.h"
#include "tests/support/StallingProxy.h"
#include "tests/support/TestDatabases.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <latch>
#include <thread>

namespace {

// Far longer than any wait the test makes: a connect that ends by the proxy's cut was not ended
// by its Cancel.
constexpr std::chrono::seconds kCutAfter{60};

quint16 ServerPort(int kind) {
    if (kind == MySql) return test_db::MySqlServer().section(QLatin1Char(':'), 1).toUShort();
    if (kind == SqlServer) return test_db::SqlServerPort();
    return test_db::PostgreSqlServer().section(QLatin1Char(':'), 1).toUShort();
}

// The typed values of a connect to kind through port (the network kinds), or to file (SQLite).
ado::ConnectionTarget TargetAt(int kind, quint16 port, const QString& file) {
    const QString local = QStringLiteral("127.0.0.1");
    if (kind == MySql)
        return ado::MySqlTarget(QStringLiteral("%1:%2").arg(local).arg(port), test_db::MySqlUser(), test_db::MySqlPassword());
    if (kind == SqlServer)
        return ado::SqlServerTarget(QStringLiteral("%1,%2").arg(local).arg(port), false, test_db::SqlServerUser(),
                                    test_db::SqlServerPassword());
    if (kind == PostgreSql)
        return ado::PostgreSqlTarget(QStringLiteral("%1:%2").arg(local).arg(port), test_db::PostgreSqlUser(),
                                     test_db::PostgreSqlPassword());
    return ado::SqliteTarget(file);
}

// A second SQLite connection that holds the file's exclusive lock while it lives.
class HeldSqliteLock {
public:
    explicit HeldSqliteLock(const QString& file) {
        sqlite3_open_v2(QFile::encodeName(file).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        held_ = db_ && sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldSqliteLock() {
        if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    HeldSqliteLock(const HeldSqliteLock&) = delete;
    HeldSqliteLock& operator=(const HeldSqliteLock&) = delete;
    bool Held() const { return held_; }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

}  // namespace

class ThreadContractTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        db_test::KeepRegistryPrivate();
        file_ = folder_.filePath(QStringLiteral("contract.db"));
        QVERIFY(test_db::SqliteExec(file_, QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY)")));
    }

    // First, while the process has no ODBC environment yet: two sessions connecting for the first
    // time at once find one environment, and both connect.
    void twoFirstConnectsShareOneEnvironment() {
        SQLSERVER_OR_SKIP();
        POSTGRESQL_OR_SKIP();
        std::latch start(2);
        void* environments[2] = {nullptr, nullptr};
        bool connected[2] = {false, false};
        const int kinds[2] = {SqlServer, PostgreSql};
        std::vector<std::thread> threads;
        threads.reserve(2);
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                environments[i] = platform_runtime::OdbcEnvironment();
                ado::Connection connection{TempFolderRef()};
                connected[i] = !db_test::Caught([&] { connection.Open(TargetAt(kinds[i], ServerPort(kinds[i]), {})); });
            });
        for (std::thread& thread : threads) thread.join();
        QVERIFY(environments[0] != nullptr);
        QCOMPARE(environments[0], environments[1]);
        QCOMPARE(environments[1], platform_runtime::OdbcEnvironment());
        QVERIFY(connected[0]);
        QVERIFY(connected[1]);
    }

    // Cancel is safe from any thread, also while the owner's connects and closes replace what it
    // reaches.
    void cancelWhileConnectsAndClosesReplaceTheConnection_data() { db_test::AddServerRows(); }
    void cancelWhileConnectsAndClosesReplaceTheConnection() {
        QFETCH(int, kind);
        if (kind == MySql) MYSQL_OR_SKIP();
        if (kind == SqlServer) SQLSERVER_OR_SKIP();
        if (kind == PostgreSql) POSTGRESQL_OR_SKIP();
        test_db::CountRow(kind);
        ado::Connection connection{TempFolderRef()};
        std::atomic<bool> done{false};
        // Every other round the Cancels reach the connect too, which they end; the rounds between
        // connect, and the Cancels meet the close that replaces what they reach. The canceller
        // owns up to each round it keeps out of, so that none of its Cancels is still on its way.
        std::atomic<bool> duringConnect{false};
        std::atomic<bool> connecting{false};
        std::atomic<int> round{0};
        std::atomic<int> keptOut{-1};
        std::atomic<int> cancels{0};
        std::thread canceller([&] {
            while (!done) {
                if (connecting && !duringConnect) {
                    keptOut = round.load();
                    continue;
                }
                connection.Cancel();
                (void)connection.CancelMarked();
                ++cancels;
            }
        });
        const auto stop = qScopeGuard([&] {
            done = true;
            canceller.join();
        });
        const int rounds = kind == Sqlite ? 200 : 20;
        int opened = 0;
        for (int at = 0; at < rounds; ++at) {
            const ado::ConnectionTarget target = TargetAt(kind, kind == Sqlite ? 0 : ServerPort(kind), file_);
            duringConnect = at % 2 == 1;
            round = at;
            connecting = true;
            while (!duringConnect && keptOut != at) std::this_thread::yield();
            if (!db_test::Caught([&] { connection.Open(target); })) ++opened;
            connecting = false;
            if (connection.State() == ado::adStateOpen) connection.Close();
            connection.ClearCancel();
        }
        QVERIFY(cancels > 0);
        QVERIFY(opened >= rounds / 2);
    }

    // A Cancel during a connect ends it at once, on every server kind, also with a login
    // time-out of 0 (wait for ever), and the next call does not wait behind it. The network
    // servers sit behind a proxy that holds every byte they send; the SQLite file is locked.
    void cancelEndsAConnect_data() { db_test::AddServerRows(); }
    void cancelEndsAConnect() {
        QFETCH(int, kind);
        if (kind == MySql) MYSQL_OR_SKIP();
        if (kind == SqlServer) SQLSERVER_OR_SKIP();
        if (kind == PostgreSql) POSTGRESQL_OR_SKIP();
        test_db::CountRow(kind);
        QVERIFY(RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("LoginTimeout"), "0"));
        const auto restore =
            qScopeGuard([] { RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("LoginTimeout"), "15"); });
        std::unique_ptr<StallingProxy> proxy;
        std::unique_ptr<HeldSqliteLock> lock;
        if (kind == Sqlite) {
            lock = std::make_unique<HeldSqliteLock>(file_);
            QVERIFY(lock->Held());
        } else {
            proxy = std::make_unique<StallingProxy>(ServerPort(kind), kCutAfter);
            QVERIFY(proxy->Port() > 0);
            proxy->StallAfter(0);
        }
        const ado::ConnectionTarget target = TargetAt(kind, proxy ? proxy->Port() : 0, file_);

        DbSession session;
        // Pressed once the connect waits for the server (the client has spoken, or the server's
        // greeting is held); on SQLite at any moment of the call.
        QTimer cancel;
        bool pressed = false;
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            if (pressed || !session.Worker().Running()) return;
            if (proxy && !proxy->Stalled() && proxy->FromClient() == 0) return;
            pressed = true;
            session.Cancel();
        });
        cancel.start(5);
        std::optional<ComError> failure;
        std::shared_ptr<ado::Connection> made;
        QVERIFY(!session.Run(
            [&failure, &made, target] {
                made = std::make_shared<ado::Connection>(TempFolderRef());
                failure = db_test::Caught([&] { made->Open(target); });
            },
            WaitKind::Transfer, true));
        QVERIFY(pressed);
        // The next call runs at once, a connect of the same kind too (to the server itself, while
        // the one given up on still waits for the proxy).
        const ado::ConnectionTarget direct = TargetAt(kind, kind == Sqlite ? 0 : ServerPort(kind), file_);
        std::optional<ComError> nextFailure;
        QVERIFY(session.Run([&nextFailure, direct, kind] {
            if (kind == Sqlite) return;
            ado::Connection next{TempFolderRef()};
            nextFailure = db_test::Caught([&] { next.Open(direct); });
        }));
        QVERIFY2(!nextFailure, nextFailure ? nextFailure->what() : "");
        QVERIFY(failure.has_value());
        QCOMPARE(quint32(failure->Code()), quint32(hr::DbOperationCancelled));
        QCOMPARE(made->State(), ado::adStateClosed);
        if (proxy) QCOMPARE(proxy->Cut(), 0);
        if (lock) QVERIFY(lock->Held());
        // What the library still waits for ends with the server; shut-down waits for it within
        // its bound, and gives up past it. (SQLite's own wait for the lock gives up on the Cancel
        // too, so on a busy machine that connect may already have ended here.)
        if (proxy) QVERIFY(!session.ShutDown(std::chrono::milliseconds(50)));
        proxy.reset();
        lock.reset();
        QVERIFY(session.ShutDown(std::chrono::seconds(30)));
    }

    // The KILL that stops a MySQL statement goes out from a thread of its own: against a server
    // that has stopped answering, a Cancel on this thread returns at once.
    void mysqlCancelNeverWaitsForTheServer() {
        MYSQL_OR_SKIP();
        test_db::CountRow(MySql);
        // The KILL's connection would wait this long for its answer: far past the proxy's cut.
        QVERIFY(RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("LoginTimeout"), "120"));
        const auto restore =
            qScopeGuard([] { RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("LoginTimeout"), "15"); });
        StallingProxy proxy(ServerPort(MySql), std::chrono::seconds(20));
        QVERIFY(proxy.Port() > 0);
        ado::Connection connection{TempFolderRef()};
        connection.Open(TargetAt(MySql, proxy.Port(), {}));
        QVERIFY(QTest::qWaitFor([&] { return ado::detail::MySqlCancelConnectionOpen(*connection.Backend()); }, 30'000));
        // The session's own settings go first, so that the statement below is the one running.
        connection.Execute(QStringLiteral("SELECT 1"));
        const qint64 sent = proxy.FromClient();
        std::atomic<bool> ended{false};
        std::thread statement([&] {
            (void)db_test::Caught([&] { connection.Execute(QStringLiteral("SELECT SLEEP(40)")); });
            ended = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return proxy.FromClient() > sent; }, 30'000));
        // From here the server's bytes are held on both connections: the statement's and the KILL's.
        proxy.StallAfter(0);
        connection.Cancel();
        // Returned before the proxy gave up on any connection: the Cancel waited for nothing.
        QCOMPARE(proxy.Cut(), 0);
        QVERIFY(!ended);
        proxy.Release();
        statement.join();
        QVERIFY(ended);
        connection.Close();
    }

private:
    QTemporaryDir folder_;
    QString file_;
};

QTEST_MAIN(ThreadContractTest)
#include "test_thread_contract.moc"
