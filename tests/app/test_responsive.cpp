// The window answers while the program waits: a probe on the GUI thread measures the longest gap
// between two turns of the event loop during slow operations, and Cancel and held input are
// driven during them. The slowness is the test's own: a proxy holds the server's answer, a second
// connection holds the SQLite file, a decoder hangs; each is let go when the test has seen what it
// came for, so a case takes as long on a fast machine as on a slow, busy one.

#include "app/ViewerDlg.h"
#include "db/Connect.h"
#include "db/ConnectSession.h"
#include "db/DbSession.h"
#include "db/LinkSecurity.h"
#include "dialogs/ConnectDlg.h"
#include "media/player/MediaPlayer.h"
#include "platform/ControlIds.h"
#include "platform/Registry.h"
#include "platform/log/RunLog.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/LoopProbe.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/StallingDecoder.h"
#include "tests/support/StallingProxy.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ViewerFixture.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

// A generous bound: a window that repaints within it answers; a frozen one misses it by seconds.
constexpr qint64 kGapBoundMs = kAnswersWithinMs;
// How long the test holds a wait once the window waits on it: a window that did not answer
// meanwhile would miss the bound twice over.
constexpr qint64 kHeldMs = 2 * kGapBoundMs;
constexpr int kRecords = 50;
constexpr int kBigValueBytes = 8 * 1024 * 1024;
// Of a held value, the first bytes reach the viewer: the wait comes in the middle of the value.
constexpr qint64 kLetThrough = 256 * 1024;
// A held answer that is never let go (the window froze, so the test's release never ran) is cut,
// so the case ends, failing.
constexpr std::chrono::seconds kCutAfter{20};

// Presses Cancel on the first progress window that shows, once; tells whether it did.
class Canceller {
public:
    Canceller() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && progress->isVisible() && !pressed_) {
                    if (auto* button = progress->findChild<QPushButton*>()) {
                        pressed_ = true;
                        QTest::mouseClick(button, Qt::LeftButton);
                    }
                }
        });
        timer_.start(20);
    }
    bool Pressed() const { return pressed_; }

private:
    QTimer timer_;
    bool pressed_ = false;
};

// The test's own end of a wait it made (a held answer, a held lock). Each turn of the window's
// event loop it looks whether the window now waits on it; from then on it asks the window to
// repaint, and lets the wait go once the window has painted, kHeldMs have passed and what the
// case still waits to see has come. A window that does not answer never gets to the release.
class HeldWait : public QObject {
public:
    HeldWait(QWidget& window, std::function<bool()> held, std::function<void()> release)
        : window_(window), held_(std::move(held)), release_(std::move(release)) {
        window_.installEventFilter(this);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
        timer_.start(10);
    }
    ~HeldWait() override { window_.removeEventFilter(this); }

    // Done once, when the wait is first seen held.
    std::function<void()> onHeld;
    // What the case waits to see before the release.
    std::function<bool()> until;

    bool Released() const { return released_; }
    bool PaintedWhileHeld() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint && heldFor_.isValid()) painted_ = true;
        return false;
    }

private:
    void Look() {
        if (released_) return;
        if (!heldFor_.isValid()) {
            if (!held_()) return;
            heldFor_.start();
            if (onHeld) onHeld();
        }
        window_.update();
        if (painted_ && heldFor_.elapsed() >= kHeldMs && (!until || until())) {
            released_ = true;
            timer_.stop();
            release_();
        }
    }

    QWidget& window_;
    std::function<bool()> held_;
    std::function<void()> release_;
    QTimer timer_;
    QElapsedTimer heldFor_;
    bool painted_ = false;
    bool released_ = false;
};

// A second connection's exclusive transaction on a SQLite file: until Release no other connection
// reads the file; their busy handlers wait.
class SqliteLock {
public:
    explicit SqliteLock(const QString& file) {
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~SqliteLock() { Release(); }
    SqliteLock(const SqliteLock&) = delete;
    SqliteLock& operator=(const SqliteLock&) = delete;

    bool Held() const { return held_; }
    void Release() {
        if (held_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        held_ = false;
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

QString CounterOf(CViewerDlg& window) { return FindControl<QLabel>(&window, viewer_ids::RecordCounter)->text(); }

quint16 MySqlPort() { return quint16(qEnvironmentVariableIntValue("TIRVASSO_TEST_MYSQL_PORT")); }
QString ThroughProxy(const StallingProxy& proxy) { return QStringLiteral("127.0.0.1:%1").arg(proxy.Port()); }

// MariaDB tables: tv_resp.big of three records whose second holds kBigValueBytes that match no
// known format, and tv_resp.many of kRecords records.
bool MakeMySqlTables() {
    return test_db::MySqlAdmin(
        "CREATE DATABASE IF NOT EXISTS tv_resp; DROP TABLE IF EXISTS tv_resp.big;"
        "CREATE TABLE tv_resp.big (id INT PRIMARY KEY, content LONGBLOB);"
        "INSERT INTO tv_resp.big VALUES (1, x'7A7A7A'), (2, REPEAT('z', " +
        QString::number(kBigValueBytes) +
        ")), (3, x'7A7A7A');"
        "DROP TABLE IF EXISTS tv_resp.many; CREATE TABLE tv_resp.many (id INT PRIMARY KEY, note TEXT);"
        "USE tv_resp; INSERT INTO tv_resp.many SELECT seq, CONCAT('record ', seq) FROM seq_1_to_" +
        QString::number(kRecords) + ";");
}

}  // namespace

class ResponsiveTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString sqliteFile_;

    // The MariaDB window of the big table, connected through the proxy, on its first record.
    static std::unique_ptr<ViewerFixture> BigTableThrough(const GuiDriver& driver, const StallingProxy& proxy) {
        return std::make_unique<ViewerFixture>(driver, MySql, ThroughProxy(proxy), "tv_resp", "big", "content", Multimedia);
    }

private slots:
    void initTestCase() {
        RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("LoginTimeout"), "3");
        if (test_db::MySqlAvailable()) QVERIFY(MakeMySqlTables());
        sqliteFile_ = dir_.filePath("many.db");
        QString why;
        QVERIFY2(test_db::SqliteExec(sqliteFile_,
                                     QString("CREATE TABLE many (id INTEGER PRIMARY KEY, note TEXT);"
                                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                             "INSERT INTO many SELECT i, 'record ' || i FROM n;")
                                         .arg(kRecords),
                                     &why),
                 qPrintable(why));
    }

    // (a) A connect to a server that never answers: seconds until the login time-out, the window
    // answering all along.
    void connectingToASilentServerKeepsTheWindowAnswering() {
        MYSQL_OR_SKIP();
        GuiDriver driver;
        CViewerDlg window(driver.Presenter());
        window.OnInitDialog();
        const LoopbackPort silent(true);  // takes connections into its backlog, never answers
        LoopProbe probe;
        const std::optional<std::int32_t> connected =
            ConnectSession(window.Session(), MySql, LoopbackServer(silent), 0, QStringLiteral("u"), QStringLiteral("p"));
        const qint64 took = probe.ElapsedMs();
        const qint64 gap = probe.LongestGapMs();
        QCOMPARE(connected, std::optional<std::int32_t>(0));
        QVERIFY2(took > 2000, qPrintable(QString::number(took)));
        QVERIFY2(gap < kGapBoundMs, qPrintable(QString::number(gap)));
    }

    // (b) Opening a table while the database keeps it waiting: on MariaDB the answer listing the
    // keys is held by the proxy, on SQLite a second connection holds the file's lock.
    void openingATableKeepsTheWindowAnswering_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("mysql") << int(MySql);
        QTest::newRow("sqlite") << int(Sqlite);
    }
    void openingATableKeepsTheWindowAnswering() {
        QFETCH(int, kind);
        GuiDriver driver;
        CViewerDlg window(driver.Presenter());
        window.OnInitDialog();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DbSession& session = window.Session();
        std::unique_ptr<StallingProxy> proxy;
        std::unique_ptr<SqliteLock> lock;
        std::unique_ptr<HeldWait> wait;
        QString server, database;
        if (kind == MySql) {
            MYSQL_OR_SKIP();
            proxy = std::make_unique<StallingProxy>(MySqlPort(), kCutAfter);
            QVERIFY(proxy->Port() > 0);
            server = ThroughProxy(*proxy);
            database = "tv_resp";
            // The proxy finds the statement by its text, so this link stays plain.
            QCOMPARE(ConnectMySql(nullptr, session.connection, session.tempFolder, server, test_db::MySqlUser(),
                                  test_db::MySqlPassword(), nullptr, LinkSecurity{ado::Encryption::Disable, {}}),
                     1);
            proxy->HoldAnswerTo("ORDER BY `id`");
            wait = std::make_unique<HeldWait>(
                window, [&] { return proxy->Holding(); }, [&] { proxy->Release(); });
        } else {
            server = sqliteFile_;
            database = "main";
            QCOMPARE(ConnectSqlite(nullptr, session.connection, session.tempFolder, server), 1);
            lock = std::make_unique<SqliteLock>(sqliteFile_);
            QVERIFY(lock->Held());
            // Held from the start: a call that shows the wait ("working...", past 300 ms) is one
            // that waits for the file.
            wait = std::make_unique<HeldWait>(
                window,
                [&] {
                    return session.Worker().Running() &&
                           FindControl<QLabel>(&window, viewer_ids::Status)->text() == QString("working...");
                },
                [&] { lock->Release(); });
        }
        session.serverKind = kind;
        LoopProbe probe;
        window.Choose(server, database, -1, "many", "note", Text);
        const qint64 took = probe.ElapsedMs();
        const qint64 gap = probe.LongestGapMs();
        qInfo("opening took %lld ms, longest gap %lld ms", took, gap);
        QVERIFY2(wait->Released(), "the held database was never let go: the window did not get to the release");
        QVERIFY(wait->PaintedWhileHeld());
        QCOMPARE(CounterOf(window), QStringLiteral("Record 1 of %1").arg(kRecords));
        QVERIFY2(took >= kHeldMs, qPrintable(QString::number(took)));
        QVERIFY2(gap < kGapBoundMs, qPrintable(QString::number(gap)));
        if (proxy) QCOMPARE(proxy->Cut(), 0);
    }

    // (c) Reading a value from MariaDB that stops coming in the middle until the test lets it go.
    void readingALargeValueKeepsTheWindowAnswering() {
        MYSQL_OR_SKIP();
        StallingProxy proxy(MySqlPort(), kCutAfter);
        QVERIFY(proxy.Port() > 0);
        GuiDriver driver;
        const std::unique_ptr<ViewerFixture> viewer = BigTableThrough(driver, proxy);
        viewer->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer->window));
        QCOMPARE(viewer->Counter(), QString("Record 1 of 3"));
        proxy.HoldNextAnswer(kLetThrough);
        HeldWait wait(
            viewer->window, [&] { return proxy.Holding(); }, [&] { proxy.Release(); });
        LoopProbe probe;
        viewer->window.OnNext();
        const qint64 took = probe.ElapsedMs();
        const qint64 gap = probe.LongestGapMs();
        qInfo("reading took %lld ms, longest gap %lld ms", took, gap);
        QVERIFY2(wait.Released(), "the held value was never let go: the window did not get to the release");
        QVERIFY(wait.PaintedWhileHeld());
        QCOMPARE(viewer->Status(), QString("unknown file format"));
        QCOMPARE(viewer->Counter(), QString("Record 2 of 3"));
        QVERIFY2(proxy.FromServer() > kBigValueBytes, qPrintable(QString::number(proxy.FromServer())));
        QVERIFY2(took >= kHeldMs, qPrintable(QString::number(took)));
        QVERIFY2(gap < kGapBoundMs, qPrintable(QString::number(gap)));
        QCOMPARE(proxy.Cut(), 0);
    }

    // (d) Cueing a clip that never prerolls (its decoder hangs before the first frame): the cue
    // runs into its time-out and ends in the error status, the window answering all the while.
    void cueingAClipThatNeverPrerollsKeepsTheWindowAnswering() {
        GuiDriver driver;
        CViewerDlg window(driver.Presenter());
        window.OnInitDialog();
        QVERIFY(RegisterStallingDecoder());
        const QString clip = dir_.filePath("never-cues.stall");
        {
            QFile file(clip);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(StallingClip(false));
        }
        LoopProbe probe;
        window.ShowMediaFile(clip, true);
        const qint64 took = probe.ElapsedMs();
        const qint64 gap = probe.LongestGapMs();
        qInfo("cueing took %lld ms, longest gap %lld ms", took, gap);
        QCOMPARE(FindControl<QLabel>(&window, viewer_ids::Status)->text(), QString("Error displaying data"));
        // The decoder holds until the player's own time-out gives up on it, seconds later.
        QVERIFY2(took > kHeldMs, qPrintable(QString::number(took)));
        QVERIFY2(gap < kGapBoundMs, qPrintable(QString::number(gap)));
    }

    // (e) Cueing a clip whose decoder is slow to give its first frame: the decoder holds it until
    // the window has answered a while, then the clip cues and shows.
    void cueingASlowClipKeepsTheWindowAnswering() {
        GuiDriver driver;
        CViewerDlg window(driver.Presenter());
        window.OnInitDialog();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(RegisterStallingDecoder());
        const QString clip = dir_.filePath("slow-to-cue.stall");
        {
            QFile file(clip);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(HeldClip());
        }
        HeldWait wait(
            window, [] { return ClipHeld(); }, [] { ReleaseHeldClips(); });
        LoopProbe probe;
        window.ShowMediaFile(clip, true);
        const qint64 took = probe.ElapsedMs();
        const qint64 gap = probe.LongestGapMs();
        qInfo("cueing took %lld ms, longest gap %lld ms", took, gap);
        QVERIFY2(wait.Released(), "the held frame was never let go: the window did not get to the release");
        QCOMPARE(FindControl<QLabel>(&window, viewer_ids::Status)->text(), QString());
        QVERIFY(window.Player().HasVideo());
        QVERIFY2(took >= kHeldMs, qPrintable(QString::number(took)));
        QVERIFY2(gap < kGapBoundMs, qPrintable(QString::number(gap)));
    }

    // A cancelled read shows nothing and leaves the record where it was. The value is held until
    // Cancel has been pressed on the progress window.
    void cancelledReadKeepsTheRecord() {
        MYSQL_OR_SKIP();
        StallingProxy proxy(MySqlPort(), kCutAfter);
        QVERIFY(proxy.Port() > 0);
        GuiDriver driver;
        const std::unique_ptr<ViewerFixture> viewer = BigTableThrough(driver, proxy);
        viewer->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer->window));
        QCOMPARE(viewer->Counter(), QString("Record 1 of 3"));
        proxy.HoldNextAnswer(kLetThrough);
        Canceller cancel;
        HeldWait wait(
            viewer->window, [&] { return proxy.Holding(); }, [&] { proxy.Release(); });
        wait.until = [&] { return cancel.Pressed(); };
        viewer->window.OnNext();
        QVERIFY(wait.Released());
        QVERIFY(cancel.Pressed());
        QCOMPARE(viewer->Status(), QString("read cancelled"));
        QCOMPARE(viewer->Counter(), QString("Record 1 of 3"));
        QVERIFY(driver.boxes.isEmpty());
        // The table goes on from where it was.
        viewer->window.OnNext();
        QCOMPARE(viewer->Status(), QString("unknown file format"));
        viewer->window.OnNext();
        QCOMPARE(viewer->Counter(), QString("Record 3 of 3"));
        QCOMPARE(proxy.Cut(), 0);
    }

    // A cancelled connect leaves the session as it was: the earlier connection, open.
    void cancelledConnectLeavesThePreviousConnection() {
        // A login time-out far longer than the Cancel takes, so that a connect that ran into it
        // cannot pass for one given up on.
        RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("LoginTimeout"), "30");
        const auto restore = qScopeGuard([] { RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("LoginTimeout"), "3"); });
        const QString file = dir_.filePath("previous.db");
        QVERIFY(test_db::SqliteExec(file, "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, b BLOB);"));
        GuiDriver driver;
        CViewerDlg window(driver.Presenter());
        window.OnInitDialog();
        DbSession& session = window.Session();
        QCOMPARE(ConnectSession(session, Sqlite, file, 0, QString(), QString()), std::optional<std::int32_t>(1));
        const std::shared_ptr<ado::Connection> previous = session.connection;
        const LoopbackPort silent(true);  // takes connections into its backlog, never answers
        Canceller cancel;
        QElapsedTimer waited;
        waited.start();
        const std::optional<std::int32_t> connected = ConnectSession(session, MySql, LoopbackServer(silent), 0, "u", "p");
        QVERIFY(cancel.Pressed());
        QVERIFY(!connected.has_value());
        // Given up on at Cancel, not at the login time-out.
        QVERIFY2(waited.elapsed() < 15'000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(session.connection, previous);
        QCOMPARE(session.connection->State(), ado::adStateOpen);
        QVERIFY(driver.boxes.isEmpty());
    }

    // Input to the window is held while a call runs: a click on Next during a read does nothing.
    // The value is held until the click is in and the wait shows.
    void clickDuringAReadDoesNothing() {
        MYSQL_OR_SKIP();
        StallingProxy proxy(MySqlPort(), kCutAfter);
        QVERIFY(proxy.Port() > 0);
        GuiDriver driver;
        const std::unique_ptr<ViewerFixture> viewer = BigTableThrough(driver, proxy);
        viewer->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer->window));
        proxy.HoldNextAnswer(kLetThrough);
        HeldWait wait(
            viewer->window, [&] { return proxy.Holding(); }, [&] { proxy.Release(); });
        bool clickedWhileBusy = false;
        wait.onHeld = [&] {
            clickedWhileBusy = viewer->window.Session().Worker().Running();
            QTest::mouseClick(FindControl<QWidget>(&viewer->window, viewer_ids::Next), Qt::LeftButton);
        };
        // Past 300 ms the wait shows: the wait cursor and "working..." on the status line.
        bool statusWhileBusy = false;
        bool waitCursor = false;
        wait.until = [&] {
            statusWhileBusy = statusWhileBusy || viewer->Status() == QString("working...");
            waitCursor =
                waitCursor || (QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor);
            return statusWhileBusy && waitCursor;
        };
        QTest::mouseClick(FindControl<QWidget>(&viewer->window, viewer_ids::Next), Qt::LeftButton);
        QVERIFY(wait.Released());
        QVERIFY(clickedWhileBusy);
        QVERIFY(statusWhileBusy);
        QVERIFY(waitCursor);
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(viewer->Counter(), QString("Record 2 of 3"));
        QCOMPARE(viewer->Status(), QString("unknown file format"));
    }

    // Closing the window while a read runs cancels it; the window closes after it and writes its
    // closing entry.
    void closingDuringAReadCancelsIt() {
        MYSQL_OR_SKIP();
        QTemporaryDir appDir;
        RegistryKey::Create(kTirvassoKey).SetValue("appDir", appDir.path().toUtf8());
        {
            StallingProxy proxy(MySqlPort(), kCutAfter);
            QVERIFY(proxy.Port() > 0);
            GuiDriver driver;
            const std::unique_ptr<ViewerFixture> viewer = BigTableThrough(driver, proxy);
            viewer->window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&viewer->window));
            proxy.HoldNextAnswer(kLetThrough);
            HeldWait wait(
                viewer->window, [&] { return proxy.Holding(); }, [&] { proxy.Release(); });
            wait.onHeld = [&] { viewer->window.close(); };
            viewer->window.OnNext();
            QVERIFY(wait.Released());
            QCOMPARE(viewer->Status(), QString("read cancelled"));
            QCOMPARE(viewer->Counter(), QString("Record 1 of 3"));
            QTRY_VERIFY(!viewer->window.isVisible());
        }
        RegistryKey::Create(kTirvassoKey).SetValue("appDir", QByteArray());
        QFile log(appDir.filePath("TirvassoLog.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().endsWith("Application closing..."));
    }
};

QTEST_MAIN(ResponsiveTest)
#include "test_responsive.moc"
