// Faults between two records of a viewer walk: the MariaDB, TDS or PostgreSQL server killed, the SQLite file
// removed or locked by another program. The next Next tells it once, and the window stays usable.

#include "app/ViewerDlg.h"
#include "db/DbSession.h"
#include "platform/ControlIds.h"
#include "tests/faults/PrivateMariaDb.h"
#include "tests/faults/PrivatePostgres.h"
#include "tests/faults/PrivateTdsServer.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ViewerFixture.h"
#include "tests/support/Watchdog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

void Click(CViewerDlg& window, int id) { QTest::mouseClick(FindControl<QWidget>(&window, id), Qt::LeftButton); }

void ClickNext(CViewerDlg& window, const char* what) {
    const Watchdog watchdog(what, std::chrono::seconds(60));
    Click(window, viewer_ids::Next);
}

// The rows of the connection dialog's kind list.
constexpr int kSqlServerRow = 0;
constexpr int kMySqlRow = 1;
constexpr int kPostgreSqlRow = 3;

// Clicks into a box and types the text, as the user does.
void TypeInto(QLineEdit* box, const QString& text) {
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClicks(box, text);
}

// Opens the kind list with a click and clicks the row's entry, after a user's pause (Qt takes a
// release close to the opening click as the end of that click).
bool ChooseKind(QComboBox* kinds, int row) {
    QTest::mouseClick(kinds, Qt::LeftButton);
    QAbstractItemView* view = kinds->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); })) return false;
    const QRect entry = view->visualRect(view->model()->index(row, 0));
    QTest::mouseMove(view->viewport(), entry.center());
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
    return QTest::qWaitFor([view] { return !view->isVisible(); }) && kinds->currentIndex() == row;
}

// The connection dialog filled in and confirmed with the mouse and the keyboard.
GuiDriver::Step ConnectByHand(int kindRow, const QString& server, const QString& login, const QString& password) {
    return [=](QDialog& dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog)) return int(QDialog::Rejected);
        if (!ChooseKind(GuiDriver::Control<QComboBox>(dialog, 1059), kindRow)) {
            qWarning("the kind list did not take row %d", kindRow);
            return int(QDialog::Rejected);
        }
        TypeInto(GuiDriver::Control<QLineEdit>(dialog, 1010), server);
        TypeInto(GuiDriver::Control<QLineEdit>(dialog, 1011), login);
        TypeInto(GuiDriver::Control<QLineEdit>(dialog, 1012), password);
        QTest::mouseClick(GuiDriver::Control<QPushButton>(dialog, 1), Qt::LeftButton);
        return dialog.result();
    };
}

}  // namespace

class WalkFaultsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    // The server dies between two records: the next Next tells it once; once the server is back,
    // the user connects again through the connection dialog and the walk goes on.
    void serverKilledBetweenTwoRecords_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("mysql") << int(MySql);
        QTest::newRow("sqlserver") << int(SqlServer);
        QTest::newRow("postgresql") << int(PostgreSql);
    }
    void serverKilledBetweenTwoRecords() {
        QFETCH(int, kind);
        std::unique_ptr<PrivateMariaDb> mariaDb;
        std::unique_ptr<PrivateTdsServer> tds;
        std::unique_ptr<PrivatePostgres> postgres;
        PrivateServer* own = nullptr;
        QString server, login, password;
        if (kind == MySql) {
            mariaDb = std::make_unique<PrivateMariaDb>(dir_.filePath("server"));
            QVERIFY2(mariaDb->Start(), "the private MariaDB server did not start");
            bool ok = false;
            mariaDb->Sql(
                "CREATE DATABASE tv_faults; CREATE TABLE tv_faults.t (id INT AUTO_INCREMENT PRIMARY KEY, note TEXT);"
                "INSERT INTO tv_faults.t (note) VALUES ('one'), ('two'), ('three');",
                &ok);
            QVERIFY(ok);
            // The window's login is the test server's (test_db::*): this test's own.
            for (const char* name : {"TIRVASSO_TEST_MYSQL_HOST", "TIRVASSO_TEST_MYSQL_PORT", "TIRVASSO_TEST_MYSQL_USER",
                                     "TIRVASSO_TEST_MYSQL_PASSWORD", "TIRVASSO_TEST_MYSQL_SOCKET"})
                qputenv(name, mariaDb->Value(QString::fromLatin1(name)).toUtf8());
            server = mariaDb->Server();
            login = mariaDb->User();
            password = mariaDb->Password();
            own = mariaDb.get();
        } else if (kind == PostgreSql) {
            postgres = std::make_unique<PrivatePostgres>(dir_.filePath("postgresql"));
            QVERIFY2(postgres->Start(), "the private PostgreSQL server did not start");
            // The window's login is the test server's (test_db::*): this test's own.
            postgres->UseAsTestServer();
            QVERIFY(test_db::PostgreSqlFreshDatabase(
                "tv_faults",
                "CREATE TABLE t (id INT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, note TEXT);"
                "INSERT INTO t (note) VALUES ('one'), ('two'), ('three');"));
            server = postgres->Server();
            login = postgres->User();
            password = postgres->Password();
            own = postgres.get();
        } else {
            tds = std::make_unique<PrivateTdsServer>(dir_.filePath("tds"));
            QVERIFY2(tds->Start(), "the private TDS server did not start");
            tds->UseAsTestServer();
            QString why;
            QVERIFY2(test_db::SqlServerAdmin("CREATE DATABASE tv_faults; USE tv_faults;"
                                             "CREATE TABLE t (id INT IDENTITY(1,1) PRIMARY KEY, note NVARCHAR(MAX));"
                                             "INSERT INTO t (note) VALUES (N'one'); INSERT INTO t (note) VALUES (N'two');"
                                             "INSERT INTO t (note) VALUES (N'three');",
                                             &why),
                     qPrintable(why));
            server = tds->Server();
            login = tds->User();
            password = tds->Password();
            own = tds.get();
        }

        GuiDriver driver;
        ViewerFixture viewer(driver, kind, server, "tv_faults", "t", "note", Text);
        QCOMPARE(viewer.Text(), QString("one"));
        QVERIFY(own->Kill());
        ClickNext(viewer.window, "Next after the server died");
        QCOMPARE(driver.boxes.size(), 1);

        // Back up, connected again through Select SQL Server and its dialog: the walk goes on.
        QVERIFY(own->Resume());
        const int row = kind == MySql ? kMySqlRow : kind == PostgreSql ? kPostgreSqlRow : kSqlServerRow;
        driver.Expect(ConnectByHand(row, server, login, password));
        {
            const Watchdog watchdog("connecting again", std::chrono::seconds(60));
            Click(viewer.window, viewer_ids::SelectServer);
        }
        QCOMPARE(driver.UnusedSteps(), 0);
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(viewer.Status(), QString("Connected to server successfully"));
        QCOMPARE(viewer.window.Session().serverKind, std::int32_t(kind));
        viewer.window.Choose(server, "tv_faults", -1, "t", "note", Text);
        QCOMPARE(viewer.Text(), QString("one"));
        ClickNext(viewer.window, "Next after reconnecting");
        QCOMPARE(viewer.Text(), QString("two"));
        QCOMPARE(driver.boxes.size(), 1);
    }

    // Removed: the open file stays readable, so the walk goes on; locked by another program: Next
    // waits no longer than the command time-out, says so once, and walks on once the lock is gone.
    void sqliteFileRemovedMidWalk() {
        const QString file = dir_.filePath("removed.db");
        QVERIFY(test_db::SqliteExec(
            file, "CREATE TABLE t (id INTEGER PRIMARY KEY, note TEXT); INSERT INTO t (note) VALUES ('one'), ('two');"));
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file, "main", "t", "note", Text);
        QCOMPARE(viewer.Text(), QString("one"));
        QVERIFY(QFile::remove(file));
        ClickNext(viewer.window, "Next after the file was removed");
        QCOMPARE(viewer.Text(), QString("two"));
        QCOMPARE(driver.boxes, QStringList());
    }

    void sqliteFileLockedMidWalk() {
        const QString file = dir_.filePath("locked.db");
        QVERIFY(test_db::SqliteExec(
            file, "CREATE TABLE t (id INTEGER PRIMARY KEY, note TEXT); INSERT INTO t (note) VALUES ('one'), ('two');"));
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file, "main", "t", "note", Text);
        QCOMPARE(viewer.Text(), QString("one"));
        viewer.window.Session().connection->SetCommandTimeout(2);

        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(file.toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE t SET note = 'changed' WHERE id = 2;", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        ClickNext(viewer.window, "Next while the file is locked");
        QCOMPARE(viewer.Status(), QString("Error displaying data"));
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);

        // The failed record is where the walk stands; showing it again works now.
        Click(viewer.window, viewer_ids::Prev);
        ClickNext(viewer.window, "Next after the lock was gone");
        QCOMPARE(viewer.Text(), QString("two"));
        QCOMPARE(driver.boxes.size(), 1);
    }
};

QTEST_MAIN(WalkFaultsTest)
#include "test_walk_faults.moc"
