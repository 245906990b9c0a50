// tirvasso-cli as a user runs it: its output lines, exit codes, the one-line failures, the run log.

#include "platform/Registry.h"
#include "tests/db/DbTestSupport.h"
#include "tests/support/TestDatabases.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <sqlite3.h>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run RunCli(const QStringList& arguments, const QString& password = QString(), const QString& workingDirectory = QString(),
           const QString& tempPath = QString()) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TIRVASSO_PASSWORD"));
    if (!password.isNull()) environment.insert(QStringLiteral("TIRVASSO_PASSWORD"), password);
    if (!tempPath.isEmpty()) environment.insert(QStringLiteral("TMPDIR"), tempPath);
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

// How the tool reaches a test server: its arguments and the password it reads.
struct Target {
    QStringList arguments;
    QString password;
};

Target TargetOf(const db_test::Server& server) {
    switch (server.Kind()) {
    case MySql: return {MySqlArguments(), test_db::MySqlPassword()};
    case SqlServer:
        return {{"--kind", "sqlserver", "--server", test_db::SqlServerServer(), "--login", test_db::SqlServerUser()},
                test_db::SqlServerPassword()};
    case PostgreSql:
        return {{"--kind", "postgresql", "--server", test_db::PostgreSqlServer(), "--login", test_db::PostgreSqlUser()},
                test_db::PostgreSqlPassword()};
    default: return {{"--kind", "sqlite", "--server", server.SqliteFile()}, QString()};
    }
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("(missing)");
    return file.readAll();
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

    // The catalog commands on every kind: the binary and text columns are listed, others not.
    void serverCommands_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("columns");
        QTest::newRow("mariadb") << int(MySql) << "id INT PRIMARY KEY, pic LONGBLOB, label VARCHAR(20), note MEDIUMTEXT";
        QTest::newRow("sqlserver") << int(SqlServer) << "id INT PRIMARY KEY, pic IMAGE, label NVARCHAR(20), note NTEXT";
        QTest::newRow("sqlite") << int(Sqlite) << "id INTEGER PRIMARY KEY, pic BLOB, label INT, note TEXT";
        QTest::newRow("postgresql") << int(PostgreSql) << "id INT PRIMARY KEY, pic BYTEA, label INT, note VARCHAR(20)";
    }
    void serverCommands() {
        SERVER_FROM_DATA(server);
        QFETCH(QString, columns);
        QVERIFY(server.Exec(QStringLiteral("DROP TABLE IF EXISTS media; CREATE TABLE media (%1);").arg(columns)));
        const Target target = TargetOf(server);
        const Run databases = RunCli(target.arguments + QStringList{"databases"}, target.password);
        QCOMPARE(databases.err, QString());
        QCOMPARE(databases.exitCode, 0);
        QVERIFY2(databases.out.split(QLatin1Char('\n')).contains(server.Database()), qPrintable(databases.out));
        const Run tables = RunCli(target.arguments + QStringList{"tables", "--database", server.Database()}, target.password);
        QCOMPARE(tables.out, QString("media\n"));
        const Run listed = RunCli(target.arguments + QStringList{"columns", "--database", server.Database(), "--table", "media"},
                                  target.password);
        QCOMPARE(listed.exitCode, 0);
        QCOMPARE(listed.out, QString("pic\t1\nnote\t2\n"));
    }

    // A file stored with insert comes back byte for byte with save and export, on every kind, in
    // a table whose name needs quoting.
    void roundTrip_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("columns");  // empty: a generated key and the kind's binary type
        QTest::addColumn<int>("size");
        for (const auto& [kind, name] : db_test::ServerKinds())
            for (int size : {0, 1, 64 * 1024, 20 * 1024 * 1024})
                QTest::addRow("%s %d bytes", name, size) << kind << QString() << size;
        QTest::newRow("sqlserver image, 64 KiB") << int(SqlServer) << "id INT IDENTITY(1,1) PRIMARY KEY, pic IMAGE" << 64 * 1024;
        QTest::newRow("sqlserver image, no key") << int(SqlServer) << "label NVARCHAR(10), pic IMAGE" << 64 * 1024;
        QTest::newRow("sqlserver image, composite key")
            << int(SqlServer) << "a INT NOT NULL DEFAULT 1, b NVARCHAR(5) NOT NULL DEFAULT 'x', pic IMAGE, PRIMARY KEY (b, a)"
            << 64 * 1024;
    }
    void roundTrip() {
        SERVER_FROM_DATA(server);
        QFETCH(QString, columns);
        QFETCH(int, size);
        const QString table = QStringLiteral("round ]trip");
        if (columns.isEmpty()) columns = QStringLiteral("id %1, pic %2").arg(server.KeyType(), server.BlobType());
        QVERIFY(server.Exec(QStringLiteral("DROP TABLE IF EXISTS %1; CREATE TABLE %1 (%2);").arg(server.Quoted(table), columns)));
        // A bitmap header makes the value a known format; shorter values are none.
        QByteArray data = db_test::Pattern(size, size);
        if (size >= 2) data.replace(0, 2, "BM");
        QTemporaryDir work;
        const QString in = work.filePath(QStringLiteral("in.bmp"));
        {
            QFile file(in);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(data);
        }
        const Target target = TargetOf(server);
        const QStringList where{"--database", server.Database(), "--table", table, "--column", "pic"};
        // The temp folder is made only for a value that has to pass through a file, and goes at the
        // end of the run like any other.
        QTemporaryDir tempPath;
        const auto leftInTemp = [&tempPath] {
            QStringList left;
            QDirIterator it(tempPath.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) left << it.next().mid(tempPath.path().size());
            return left;
        };
        const Run insert = RunCli(target.arguments + QStringList{"insert"} + where + QStringList{in}, target.password, {}, tempPath.path());
        QCOMPARE(insert.err, QString());
        QCOMPARE(insert.exitCode, 0);
        // Either nothing was made, or the private folder is all that is left of it.
        const QStringList privateFolderOnly{QStringLiteral("/tirvasso-") + QString::number(getuid())};
        const QStringList afterInsert = leftInTemp();
        if (size <= 64 * 1024) QCOMPARE(afterInsert, QStringList());
        else QVERIFY2(afterInsert.isEmpty() || afterInsert == privateFolderOnly, qPrintable(afterInsert.join(' ')));
        QVERIFY(QDir(tempPath.path()).removeRecursively() && QDir().mkpath(tempPath.path()));
        const Run counted = RunCli(target.arguments + QStringList{"count", "--database", server.Database(), "--table", table},
                                   target.password, {}, tempPath.path());
        QCOMPARE(counted.err, QString());
        QCOMPARE(counted.out, QString("1\n"));
        QCOMPARE(leftInTemp(), QStringList());
        const QString saved = work.filePath(QStringLiteral("saved.bmp"));
        const Run save = RunCli(target.arguments + QStringList{"save"} + where + QStringList{"--position", "1", "--out", saved},
                                target.password);
        const Run exported = RunCli(target.arguments + QStringList{"export"} + where + QStringList{"--out", work.filePath("out")},
                                    target.password);
        QCOMPARE(exported.exitCode, 0);
        if (size == 0) {
            QCOMPARE(save.err, QString("tirvasso-cli: record 1 is empty\n"));
            QCOMPARE(exported.err, QString("record 1: empty data, skipped\n"));
            return;
        }
        if (size == 1) {
            QCOMPARE(save.err, QString("tirvasso-cli: record 1 holds an unknown file format\n"));
            QCOMPARE(exported.err, QString("record 1: unknown file format, skipped\n"));
            return;
        }
        QCOMPARE(save.err, QString());
        QCOMPARE(save.exitCode, 0);
        QVERIFY(ReadFile(saved) == data);
        QCOMPARE(exported.out.section(QLatin1Char('\n'), 0, 0), QString("000001.bmp"));
        QVERIFY(ReadFile(work.filePath("out/000001.bmp")) == data);
    }

    // A small file of each of today's formats (and each TGA kind the decoder reads) is stored with
    // insert, named by sniff, and comes back byte for byte under its extension from export and save,
    // on every kind.
    void todaysFormats_data() { db_test::AddServerRows(); }
    void todaysFormats() {
        SERVER_FROM_DATA(server);
        const QList<std::pair<QString, QString>> samples{
            {"media/sample.png", ".png"},       {"media/sample.webp", ".webp"},   {"media/sample.tif", ".tif"},
            {"media/sample.ico", ".ico"},       {"media/sample.svg", ".svg"},     {"media/sample.heic", ".heic"},
            {"media/sample.avif", ".avif"},     {"media/sample.flac", ".flac"},   {"media/sample.opus", ".opus"},
            {"media/sample.ogg", ".ogg"},       {"media/sample.ogv", ".ogv"},     {"media/sample.webm", ".webm"},
            {"media/sample-vp9.webm", ".webm"}, {"media/sample.mkv", ".mkv"},     {"media/sample.aac", ".aac"},
            {"media/sample-bare.mp3", ".mp3"},  {"media/sample.mpa", ".mp2"},     {"media/sample-layer1.mpa", ".mpa"},
            {"media/sample.pdf", ".pdf"},       {"image/mapped-rle.tga", ".tga"}, {"image/grey-rle.tga", ".tga"},
        };
        const QString fixtures = qEnvironmentVariable("TIRVASSO_SOURCE_DIR") + QStringLiteral("/tests/fixtures/");
        QStringList files, sniffed, exportedNames;
        for (const auto& [file, extension] : samples) {
            files << fixtures + file;
            sniffed << extension;
            exportedNames << QStringLiteral("%1%2").arg(exportedNames.size() + 1, 6, 10, QLatin1Char('0')).arg(extension);
        }
        const Run sniff = RunCli(QStringList{"sniff"} + files);
        QCOMPARE(sniff.err, QString());
        QCOMPARE(sniff.out, sniffed.join('\n') + '\n');

        QVERIFY(server.Exec(QStringLiteral("DROP TABLE IF EXISTS media; CREATE TABLE media (id %1, pic %2);")
                                .arg(server.KeyType(), server.BlobType())));
        const Target target = TargetOf(server);
        const QStringList where{"--database", server.Database(), "--table", "media", "--column", "pic"};
        for (const QString& file : files) {
            const Run insert = RunCli(target.arguments + QStringList{"insert"} + where + QStringList{file}, target.password);
            QVERIFY2(insert.exitCode == 0, qPrintable(file + ": " + insert.err));
        }
        QTemporaryDir work;
        const Run exported = RunCli(target.arguments + QStringList{"export"} + where + QStringList{"--out", work.filePath("out")},
                                    target.password);
        QCOMPARE(exported.err, QString());
        QCOMPARE(exported.exitCode, 0);
        QCOMPARE(exported.out.split('\n').mid(0, files.size()), exportedNames);
        for (int i = 0; i < files.size(); ++i)
            QVERIFY2(ReadFile(work.filePath("out/" + exportedNames[i])) == ReadFile(files[i]), qPrintable(exportedNames[i]));
        // save writes where it is told; the record is the WebP, which the first release named a wave.
        const QString saved = work.filePath(QStringLiteral("saved.webp"));
        const Run save = RunCli(target.arguments + QStringList{"save"} + where + QStringList{"--position", "2", "--out", saved},
                                target.password);
        QCOMPARE(save.err, QString());
        QCOMPARE(save.exitCode, 0);
        QVERIFY(ReadFile(saved) == ReadFile(files[1]));
    }

    // Every failure: exit 1, nothing on standard output, one line on standard error, and for a
    // database failure its cause on the line after it. No run log is written here (no app folder
    // is set), so no line sends the user to one.
    void failures_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("cause");  // in the second line; empty: there is none
        const QStringList sqlite{"--kind", "sqlite", "--server"};
        QTest::newRow("no server") << QStringList{"databases"} << "--server is missing" << QString();
        QTest::newRow("no command") << QStringList{"--kind", "sqlite", "--server", "x.db"} << "no command given" << QString();
        QTest::newRow("unknown command") << QStringList{"--server", "x", "frobnicate"} << "unknown command: frobnicate"
                                         << QString();
        QTest::newRow("unknown kind") << QStringList{"--kind", "oracle", "--server", "x", "databases"}
                                      << "unknown server kind: oracle" << QString();
        QTest::newRow("password on the command line")
            << QStringList{"--server", "x", "--password", "p", "databases"} << "unknown option: --password" << QString();
        QTest::newRow("tables without database")
            << QStringList{"--server", "x", "tables"} << "--database is missing" << QString();
        QTest::newRow("columns without table")
            << QStringList{"--server", "x", "columns", "--database", "d"} << "--table is missing" << QString();
        QTest::newRow("missing file") << QStringList{"--kind", "sqlite", "--server", "/nonexistent/x.db", "databases"}
                                      << "Error connecting (Error connecting to server)"
                                      << "unable to open database file";
        QTest::newRow("unknown database") << QStringList{"--kind", "sqlite", "--server", "@file", "tables", "--database", "nodb"}
                                          << "Error occured"
                                          << "nodb";
        QTest::newRow("sql server, nothing listening") << QStringList{"--server", "127.0.0.1,1", "--login", "sa", "databases"}
                                                       << "Error connecting (Error connecting to server)"
                                                       << "SQLSTATE 08001";
    }
    void failures() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QString, cause);
        // No app folder, whatever an earlier run left behind.
        QFile::remove(RegistryFilePath());
        arguments.replaceInStrings(QStringLiteral("@file"), file_);
        const Run run = RunCli(arguments, QStringLiteral("pw"));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.endsWith(QLatin1Char('\n')), qPrintable(run.err));
        const QStringList lines = run.err.chopped(1).split(QLatin1Char('\n'));
        if (cause.isEmpty()) {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.at(0).contains(error), qPrintable(run.err));
        } else {
            QCOMPARE(lines.at(0), error);
            QVERIFY2(lines.size() >= 2 && run.err.section(QLatin1Char('\n'), 1).contains(cause), qPrintable(run.err));
        }
        QVERIFY(!run.err.contains(QLatin1String("log file")));
        QVERIFY(!run.err.contains(QLatin1String("pw")));
    }

    // The run log goes where the program keeps it, and the password never reaches it.
    void runLogOfARefusedLogin() {
        MYSQL_OR_SKIP();
        QTemporaryDir appDir;
        QVERIFY(RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("appDir"), QFile::encodeName(appDir.path())));
        const QString secret = QStringLiteral("not-the-password-%1").arg(QCoreApplication::applicationPid());
        const Run run = RunCli(MySqlArguments() + QStringList{"databases"}, secret);
        QCOMPARE(run.exitCode, 1);
        // The line, then the server's own words with SQLSTATE and native code, never the password.
        const QStringList lines = run.err.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("Error connecting - see Tirvasso log file for details (Login failed for user '%1')")
                                  .arg(test_db::MySqlUser()));
        QVERIFY2(lines.at(1).contains(QLatin1String("Access denied")), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(1).contains(QLatin1String("(SQLSTATE 28000, native code 1045)")), qPrintable(lines.at(1)));
        QVERIFY(!run.err.contains(secret));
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
        QVERIFY2(run.err.startsWith(
                     QString("Error occured - see Tirvasso log file for details\nThe value of 2147483648 bytes is larger")),
                 qPrintable(run.err));
        QCOMPARE(run.err.count(QLatin1Char('\n')), 2);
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
