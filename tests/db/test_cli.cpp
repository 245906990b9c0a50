// tirvasso-cli as a user runs it: its output lines, exit codes, the one-line failures, the run log.

#include "platform/Registry.h"
#include "tests/db/DbTestSupport.h"
#include "tests/support/TestDatabases.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run RunCli(const QStringList& arguments, const QString& password = QString(), const QString& workingDirectory = QString()) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TIRVASSO_PASSWORD"));
    if (!password.isNull()) environment.insert(QStringLiteral("TIRVASSO_PASSWORD"), password);
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(TIRVASSO_CLI), arguments);
    Run run;
    if (!process.waitForFinished(60000)) return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

int RecordCount(const QString& file) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM pics", -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

QStringList MySqlArguments() {
    return {QStringLiteral("--kind"), QStringLiteral("mysql"), QStringLiteral("--server"), test_db::MySqlServer(), QStringLiteral("--login"),
            test_db::MySqlUser()};
}

}  // namespace

class CliTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        db_test::KeepRegistryPrivate();
        file_ = folder_.filePath(QStringLiteral("cli.db"));
        QVERIFY(test_db::SqliteExec(file_, QStringLiteral("CREATE TABLE pics (id INTEGER PRIMARY KEY, pic BLOB, note TEXT, n INT);"
                                                          "CREATE TABLE \"odd\"\"one\" (body CLOB);")));
    }

    void sqliteCommands_data() {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("expected");
        QTest::newRow("databases") << QStringList{"databases"} << "main\n";
        QTest::newRow("tables") << QStringList{"tables", "--database", "main"} << "pics\nodd\"one\n";
        QTest::newRow("columns") << QStringList{"columns", "--database", "main", "--table", "pics"} << "pic\t1\nnote\t2\n";
        QTest::newRow("columns, quoted table") << QStringList{"--table", "odd\"one", "columns", "--database", "main"} << "body\t2\n";
    }
    void sqliteCommands() {
        QFETCH(QStringList, command);
        QFETCH(QString, expected);
        const Run run = RunCli(QStringList{"--kind", "sqlite", "--server", file_} + command);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, expected);
    }

    void mariaDbCommands() {
        MYSQL_OR_SKIP();
        QVERIFY(test_db::MySqlAdmin(QStringLiteral("DROP DATABASE IF EXISTS dal_cli; CREATE DATABASE dal_cli;"
                                                   "CREATE TABLE dal_cli.media (id INT PRIMARY KEY, pic LONGBLOB, label VARCHAR(20), note MEDIUMTEXT);")));
        const Run databases = RunCli(MySqlArguments() + QStringList{"databases"}, test_db::MySqlPassword());
        QCOMPARE(databases.exitCode, 0);
        QVERIFY(databases.out.split(QLatin1Char('\n')).contains(QStringLiteral("dal_cli")));
        const Run tables = RunCli(MySqlArguments() + QStringList{"tables", "--database", "dal_cli"}, test_db::MySqlPassword());
        QCOMPARE(tables.out, QString("media\n"));
        const Run columns = RunCli(MySqlArguments() + QStringList{"columns", "--database", "dal_cli", "--table", "media"}, test_db::MySqlPassword());
        QCOMPARE(columns.exitCode, 0);
        QCOMPARE(columns.out, QString("pic\t1\nnote\t2\n"));
    }

    // Every failure: exit 1, nothing on standard output, one line on standard error.
    void failures_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        const QStringList sqlite{"--kind", "sqlite", "--server"};
        QTest::newRow("no server") << QStringList{"databases"} << "--server is missing";
        QTest::newRow("no command") << QStringList{"--kind", "sqlite", "--server", "x.db"} << "no command given";
        QTest::newRow("unknown command") << QStringList{"--server", "x", "frobnicate"} << "unknown command: frobnicate";
        QTest::newRow("unknown kind") << QStringList{"--kind", "oracle", "--server", "x", "databases"} << "unknown server kind: oracle";
        QTest::newRow("password on the command line") << QStringList{"--server", "x", "--password", "p", "databases"}
                                                      << "unknown option: --password";
        QTest::newRow("tables without database") << QStringList{"--server", "x", "tables"} << "--database is missing";
        QTest::newRow("columns without table") << QStringList{"--server", "x", "columns", "--database", "d"} << "--table is missing";
        QTest::newRow("missing file") << QStringList{"--kind", "sqlite", "--server", "/nonexistent/x.db", "databases"}
                                      << "Error connecting - see Tirvasso log file for details";
        QTest::newRow("unknown database") << QStringList{"--kind", "sqlite", "--server", "@file", "tables", "--database", "nodb"}
                                          << "Error occured - see Tirvasso log file for details";
        QTest::newRow("sql server, nothing listening") << QStringList{"--server", "127.0.0.1,1", "--login", "sa", "databases"}
                                                       << "Error connecting - see Tirvasso log file for details (Error connecting to server)";
    }
    void failures() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        arguments.replaceInStrings(QStringLiteral("@file"), file_);
        const Run run = RunCli(arguments, QStringLiteral("pw"));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.endsWith(QLatin1Char('\n')) && run.err.count(QLatin1Char('\n')) == 1, qPrintable(run.err));
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
    }

    // The run log goes where the program keeps it, and the password never reaches it.
    void runLogOfARefusedLogin() {
        MYSQL_OR_SKIP();
        QTemporaryDir appDir;
        QVERIFY(RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("appDir"), QFile::encodeName(appDir.path())));
        const QString secret = QStringLiteral("not-the-password-%1").arg(QCoreApplication::applicationPid());
        const Run run = RunCli(MySqlArguments() + QStringList{"databases"}, secret);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("Error connecting - see Tirvasso log file for details (Login failed for user '%1')\n")
                              .arg(test_db::MySqlUser()));
        QFile log(appDir.filePath(QStringLiteral("TirvassoLog.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QLatin1String("\tCode = 80040e4d")), qPrintable(text));
        QVERIFY(!text.contains(secret));
        QFile::remove(RegistryFilePath());
    }

    // A file larger than any value may be (2 GiB less a byte) is refused before anything is stored:
    // one error line, the reason in the run log, and no record, neither a half-written one.
    void valuesBeyondTheLimitAreRefused_data() {
        QTest::addColumn<QString>("column");
        QTest::newRow("binary") << "pic";
        QTest::newRow("text") << "note";
    }
    void valuesBeyondTheLimitAreRefused() {
        QFETCH(QString, column);
        QTemporaryDir appDir;
        QVERIFY(RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("appDir"), QFile::encodeName(appDir.path())));
        const QString file = folder_.filePath("limit-" + column + ".db");
        QVERIFY(test_db::SqliteExec(file, QStringLiteral("CREATE TABLE pics (id INTEGER PRIMARY KEY, pic BLOB, note TEXT);")));
        // Sparse: it takes no room on the disk.
        QFile huge(folder_.filePath("huge-" + column + ".jpg"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QCOMPARE(huge.write("\xFF\xD8\xFF", 3), 3);
        QVERIFY(huge.resize(0x7FFFFFFFLL + 1));
        huge.close();
        const Run run = RunCli({"--kind", "sqlite", "--server", file, "--database", "main", "--table", "pics", "--column", column,
                                "insert", huge.fileName()});
        huge.remove();
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QString("Error occured - see Tirvasso log file for details\n"));
        QFile log(appDir.filePath(QStringLiteral("TirvassoLog.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QLatin1String("The value of 2147483648 bytes is larger than the 2147483647 bytes a value may hold.")),
                 qPrintable(text));
        QCOMPARE(RecordCount(file), 0);
        QFile::remove(RegistryFilePath());
    }

    void help() {
        const Run run = RunCli({QStringLiteral("--help")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.startsWith(QLatin1String("usage: tirvasso-cli")));
    }

private:
    QTemporaryDir folder_;
    QString file_;
};

QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
