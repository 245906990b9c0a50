// The window answers while the program waits: a probe on the GUI thread measures the longest gap
// between two turns of the event loop during slow operations, and Cancel and held input are
// driven during them.

#include "platform/log/RunLog.h"
#include "app/ViewerDlg.h"
#include "db/Connect.h"
#include "db/DbSession.h"
#include "dialogs/ConnectDlg.h"
#include "platform/ControlIds.h"
#include "platform/Registry.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/LoopProbe.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/StallingDecoder.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ViewerFixture.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

// A generous bound: a window that repaints within it answers; a frozen one misses it by seconds.
constexpr qint64 kGapBoundMs = kAnswersWithinMs;
// An operation must last at least this long for its probe to tell anything.
constexpr qint64 kLongEnoughMs = 2 * kGapBoundMs;
// Records in the large table and MiB of the large value: their open and read have to outlast
// kLongEnoughMs well on a fast machine. Here 2,000,000 records opened in about 0.6 s natively and
// 256 MiB were read in 1.0-1.4 s; under the sanitizers the bound is three times as long while the
// work, mostly the server's, is only 1.5-2 times slower (8,000,000 records in 1.9 s, 512 MiB in
// 2.1 s, against the 1.5 s needed).
constexpr int kManyRecords = kAnswersWithinMs > 250 ? 12'000'000 : 4'000'000;
constexpr int kBigValueMiB = kAnswersWithinMs > 250 ? 768 : 256;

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

QString CounterOf(CViewerDlg& window) { return FindControl<QLabel>(&window, viewer_ids::RecordCounter)->text(); }

// A MariaDB table of three records whose second holds kBigValueMiB that match no known format:
// large enough that reading it takes longer than the 300 ms after which the wait shows, even natively.
bool MakeBigValueTable() {
    return test_db::MySqlAdmin(
        "CREATE DATABASE IF NOT EXISTS tv_resp; DROP TABLE IF EXISTS tv_resp.big;"
        "CREATE TABLE tv_resp.big (id INT PRIMARY KEY, content LONGBLOB);"
        "INSERT INTO tv_resp.big VALUES (1, x'7A7A7A'), (2, REPEAT('z', " + QString::number(kBigValueMiB) +
        " * 1024 * 1024)), (3, x'7A7A7A');"
        "DROP TABLE IF EXISTS tv_resp.many; CREATE TABLE tv_resp.many (id INT PRIMARY KEY, note TEXT);"
        "USE tv_resp; INSERT INTO tv_resp.many SELECT seq, CONCAT('record ', seq) FROM seq_1_to_" +
        QString::number(kManyRecords) + ";");
}

}  // namespace

class ResponsiveTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("LoginTimeout"), "3");
        if (test_db::MySqlAvailable()) QVERIFY(MakeBigValueTable());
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

    // (b) Opening a table of kManyRecords records (every key is fetched; natively 2,000,000 open too
    // fast here to tell).
    void openingALargeTableKeepsTheWindowAnswering() {
        MYSQL_OR_SKIP();
        GuiDriver driver;
        CViewerDlg window(driver.Presenter());
        window.OnInitDialog();
        QCOMPARE(ConnectMySql(nullptr, window.Session().connection, window.Session().tempFolder, test_db::MySqlServer(),
                              test_db::MySqlUser(), test_db::MySqlPassword()),
                 1);
        window.Session().serverKind = MySql;
        LoopProbe probe;
        window.Choose(test_db::MySqlServer(), "tv_resp", -1, "many", "note", Text);
        const qint64 took = probe.ElapsedMs();
        const qint64 gap = probe.LongestGapMs();
        QCOMPARE(CounterOf(window), QStringLiteral("Record 1 of %1").arg(kManyRecords));
        qInfo("opening took %lld ms, longest gap %lld ms", took, gap);
        QVERIFY2(took > kLongEnoughMs, qPrintable(QString::number(took)));
        QVERIFY2(gap < kGapBoundMs, qPrintable(QString::number(gap)));
    }

    // (c) Reading a value of kBigValueMiB from MariaDB.
    void readingALargeValueKeepsTheWindowAnswering() {
        MYSQL_OR_SKIP();
        GuiDriver driver;
        ViewerFixture viewer(driver, MySql, test_db::MySqlServer(), "tv_resp", "big", "content", Multimedia);
        QCOMPARE(viewer.Counter(), QString("Record 1 of 3"));
        LoopProbe probe;
        viewer.window.OnNext();
        const qint64 took = probe.ElapsedMs();
        const qint64 gap = probe.LongestGapMs();
        QCOMPARE(viewer.Status(), QString("unknown file format"));
        QCOMPARE(viewer.Counter(), QString("Record 2 of 3"));
        qInfo("reading took %lld ms, longest gap %lld ms", took, gap);
        QVERIFY2(took > kLongEnoughMs, qPrintable(QString::number(took)));
        QVERIFY2(gap < kGapBoundMs, qPrintable(QString::number(gap)));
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
        QVERIFY2(took > kLongEnoughMs, qPrintable(QString::number(took)));
        QVERIFY2(gap < kGapBoundMs, qPrintable(QString::number(gap)));
    }

    // A cancelled read shows nothing and leaves the record where it was.
    void cancelledReadKeepsTheRecord() {
        MYSQL_OR_SKIP();
        GuiDriver driver;
        ViewerFixture viewer(driver, MySql, test_db::MySqlServer(), "tv_resp", "big", "content", Multimedia);
        QCOMPARE(viewer.Counter(), QString("Record 1 of 3"));
        Canceller cancel;
        viewer.window.OnNext();
        QVERIFY(cancel.Pressed());
        QCOMPARE(viewer.Status(), QString("read cancelled"));
        QCOMPARE(viewer.Counter(), QString("Record 1 of 3"));
        QVERIFY(driver.boxes.isEmpty());
        // The table goes on from where it was.
        viewer.window.OnNext();
        viewer.window.OnNext();
        QCOMPARE(viewer.Counter(), QString("Record 3 of 3"));
    }

    // A cancelled connect leaves the session as it was: the earlier connection, open.
    void cancelledConnectLeavesThePreviousConnection() {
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
        // Given up on at once, not at the login time-out.
        QVERIFY2(waited.elapsed() < 2500, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(session.connection, previous);
        QCOMPARE(session.connection->State(), ado::adStateOpen);
        QVERIFY(driver.boxes.isEmpty());
    }

    // Input to the window is held while a call runs: a click on Next during a slow read does nothing.
    void clickDuringAReadDoesNothing() {
        MYSQL_OR_SKIP();
        GuiDriver driver;
        ViewerFixture viewer(driver, MySql, test_db::MySqlServer(), "tv_resp", "big", "content", Multimedia);
        viewer.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer.window));
        bool clickedWhileBusy = false;
        QTimer clicker;
        clicker.setSingleShot(true);
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            clickedWhileBusy = viewer.window.Session().Worker().Running();
            QTest::mouseClick(FindControl<QWidget>(&viewer.window, viewer_ids::Next), Qt::LeftButton);
        });
        clicker.start(100);
        // Past 300 ms the wait shows: the wait cursor and "working..." on the status line.
        QString statusWhileBusy;
        bool waitCursor = false;
        QTimer looker;
        looker.setSingleShot(true);
        QObject::connect(&looker, &QTimer::timeout, [&] {
            statusWhileBusy = viewer.Status();
            waitCursor = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        });
        looker.start(600);
        QTest::mouseClick(FindControl<QWidget>(&viewer.window, viewer_ids::Next), Qt::LeftButton);
        QVERIFY(clickedWhileBusy);
        QCOMPARE(statusWhileBusy, QString("working..."));
        QVERIFY(waitCursor);
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(viewer.Counter(), QString("Record 2 of 3"));
        QCOMPARE(viewer.Status(), QString("unknown file format"));
    }

    // Closing the window while a read runs cancels it; the window closes after it and writes its
    // closing entry.
    void closingDuringAReadCancelsIt() {
        MYSQL_OR_SKIP();
        QTemporaryDir appDir;
        RegistryKey::Create(kTirvassoKey).SetValue("appDir", appDir.path().toUtf8());
        {
            GuiDriver driver;
            ViewerFixture viewer(driver, MySql, test_db::MySqlServer(), "tv_resp", "big", "content", Multimedia);
            viewer.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&viewer.window));
            QTimer closer;
            closer.setSingleShot(true);
            QObject::connect(&closer, &QTimer::timeout, [&] { viewer.window.close(); });
            closer.start(100);
            viewer.window.OnNext();
            QCOMPARE(viewer.Status(), QString("read cancelled"));
            QCOMPARE(viewer.Counter(), QString("Record 1 of 3"));
            QTRY_VERIFY(!viewer.window.isVisible());
        }
        RegistryKey::Create(kTirvassoKey).SetValue("appDir", QByteArray());
        QFile log(appDir.filePath("TirvassoLog.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().endsWith("Application closing..."));
    }
};

QTEST_MAIN(ResponsiveTest)
#include "test_responsive.moc"
