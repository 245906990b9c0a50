// The viewer's failure boxes as a user meets them: a refused connect of the start-up's preselection
// on real servers keeps its line and says why in the box's details (never the password), with the
// run log's path when the program writes one, and no word of a log when it does not.
#include "app/Preselection.h"
#include "app/ViewerDlg.h"
#include "db/DbSession.h"
#include "platform/Registry.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/TestDatabases.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Makes a connect fail against four kinds of database, each with and without an app folder, and
// reads back what the user was told. The data function supplies the kind, the folder switch and a
// fragment of the expected error; the test turns them into a Preselection, applies it to a window
// and collects the box through GuiDriver. The folder switch travels through the registry file, so
// that file is removed before the window is made and again once it has gone.
class FailureBoxesTest : public QObject {
    Q_OBJECT
private slots:
    void refusedPreselectionSaysWhy_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("appFolder");
        QTest::addColumn<QString>("because");
        for (bool appFolder : {true, false}) {
            const char* folder = appFolder ? "app folder set" : "no app folder";
            QTest::addRow("mariadb, %s", folder) << int(MySql) << appFolder << "(SQLSTATE 28000, native code 1045)";
            QTest::addRow("sql server, %s", folder) << int(SqlServer) << appFolder << "native code 18456)";
            QTest::addRow("postgresql, %s", folder) << int(PostgreSql) << appFolder << "password authentication failed";
            QTest::addRow("sqlite, %s", folder) << int(Sqlite) << appFolder << "unable to open database file";
        }
    }
    void refusedPreselectionSaysWhy() {
        QFETCH(int, kind);
        QFETCH(bool, appFolder);
        QFETCH(QString, because);
        Preselection p;
        p.kind = kind;
        // The process id makes this a string that would hardly turn up by chance, so the searches
        // for it in the details and the log mean something.
        p.password = QStringLiteral("wrong-%1").arg(QCoreApplication::applicationPid());
        QTemporaryDir folder;
        if (kind == MySql) {
            MYSQL_OR_SKIP();
            p.server = test_db::MySqlServer(), p.login = test_db::MySqlUser();
        } else if (kind == SqlServer) {
            SQLSERVER_OR_SKIP();
            p.server = test_db::SqlServerServer(), p.login = test_db::SqlServerUser();
        } else if (kind == PostgreSql) {
            POSTGRESQL_OR_SKIP();
            p.server = test_db::PostgreSqlServer(), p.login = test_db::PostgreSqlUser();
        } else {
            // SQLite creates a missing file but not a missing folder, so this path cannot be
            // opened, with no server or password involved.
            p.server = folder.filePath("no such folder/x.db");
        }
        QFile::remove(RegistryFilePath());
        if (appFolder)
            QVERIFY(RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("appDir"), QFile::encodeName(folder.path())));
        GuiDriver driver;
        {
            // The inner scope destroys the window before the checks, so the log is read after its
            // window has gone.
            CViewerDlg window(driver.Presenter());
            window.OnInitDialog();
            QVERIFY(!ApplyPreselection(window, p));
        }
        QFile::remove(RegistryFilePath());
        QCOMPARE(driver.boxes,
                 QStringList{appFolder ? "Error connecting - see Tirvasso log file for details" : "Error connecting"});
        const QString details = driver.details.value(0);
        QVERIFY2(details.contains(because), qPrintable(details));
        QVERIFY2(!details.contains(p.password), qPrintable(details));
        if (appFolder) {
            QVERIFY2(details.endsWith("\nRun log: " + folder.filePath("TirvassoLog.log")), qPrintable(details));
            QFile log(folder.filePath("TirvassoLog.log"));
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(!log.readAll().contains(p.password.toUtf8()));
        } else {
            // The search is case-sensitive: a server's "Login failed" passes, a lower-case "log"
            // does not.
            QVERIFY2(!details.contains("log"), qPrintable(details));
        }
    }
};

QTEST_MAIN(FailureBoxesTest)
#include "test_failure_boxes.moc"
