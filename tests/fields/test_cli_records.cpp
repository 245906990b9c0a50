// tirvasso-cli's record commands as a user runs them: sniff, insert, update, export, save and
// delete, against a real SQLite file, the real MariaDB server and the TDS test server.
#include "tests/support/TestDatabases.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out, err;
};

Run Cli(const QStringList& arguments, const QString& password = QString()) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("TIRVASSO_PASSWORD");
    if (!password.isEmpty()) environment.insert("TIRVASSO_PASSWORD", password);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TIRVASSO_CLI), arguments);
    Run run;
    if (!process.waitForFinished(120000)) return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString Fixture(const QString& name) { return qEnvironmentVariable("TIRVASSO_SOURCE_DIR") + "/tests/fixtures/media/" + name; }
QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class CliRecordsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Insert, update, export, save and delete on one table of the given server.
    void WalkThroughCommands(const QStringList& connection, const QString& database, const QString& password) {
        const QStringList table = connection + QStringList{"--database", database, "--table", "media"};
        const QStringList content = table + QStringList{"--column", "content"};
        const QStringList note = table + QStringList{"--column", "note"};

        for (const char* sample : {"sample.jpg", "sample.wav", "unsupported.dat"}) {
            const Run insert = Cli(content + QStringList{"insert", Fixture(sample)}, password);
            QVERIFY2(insert.exitCode == 0, qPrintable(insert.err));
        }
        QFile text(dir_.filePath("note.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Grüße");
        text.close();
        QCOMPARE(Cli(note + QStringList{"update", "--position", "2", text.fileName()}, password).exitCode, 0);
        QCOMPARE(Cli(content + QStringList{"update", "--position", "9", Fixture("sample.bmp")}, password).exitCode, 1);

        const QString out = dir_.filePath("export-" + database);
        const Run exported = Cli(content + QStringList{"export", "--out", out}, password);
        QCOMPARE(exported.exitCode, 0);
        QCOMPARE(exported.out, QString("000001.jpg\n000002.wav\nexported 2 of 3 records to %1\n").arg(out));
        QVERIFY(exported.err.contains("record 3: unknown file format, skipped"));
        QCOMPARE(Read(out + "/000001.jpg"), Read(Fixture("sample.jpg")));
        QCOMPARE(Read(out + "/000002.wav"), Read(Fixture("sample.wav")));

        const Run notes = Cli(note + QStringList{"export", "--out", out + "-notes"}, password);
        QCOMPARE(notes.exitCode, 0);
        QVERIFY(notes.err.contains("record 1: empty data, skipped"));
        QCOMPARE(Read(out + "-notes/000002.txt"), QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(u"Grüße"), 10));
        QCOMPARE(Cli(note + QStringList{"export", "--ascii", "--out", out + "-ascii"}, password).exitCode, 0);
        QCOMPARE(Read(out + "-ascii/000002.txt"), QByteArray("Gr??e"));

        const QString saved = dir_.filePath("saved-" + database + ".wav");
        QCOMPARE(Cli(content + QStringList{"save", "--position", "2", "--out", saved}, password).exitCode, 0);
        QCOMPARE(Read(saved), Read(Fixture("sample.wav")));

        QCOMPARE(Cli(table + QStringList{"delete", "--position", "1"}, password).exitCode, 0);
        const Run after = Cli(content + QStringList{"export", "--out", out + "-after"}, password);
        QCOMPARE(after.out.split('\n').first(), QString("000001.wav"));
    }

private slots:
    void sniff() {
        const Run run = Cli({"sniff", Fixture("sample.jpg"), Fixture("unsupported.dat"), Fixture("sample.mid")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString(".jpg\n\n.mid\n"));
        const Run missing = Cli({"sniff", "/no/such/file"});
        QCOMPARE(missing.exitCode, 1);
    }

    // The same walk on every server kind.
    void commandsOnEveryKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("mariadb") << "mysql";
        QTest::newRow("sqlserver") << "sqlserver";
    }
    void commandsOnEveryKind() {
        QFETCH(QString, kind);
        if (kind == "sqlite") {
            const QString file = dir_.filePath("cli.db");
            QVERIFY(test_db::SqliteExec(file, "CREATE TABLE media(id INTEGER PRIMARY KEY, content BLOB, note TEXT);"));
            WalkThroughCommands({"--kind", "sqlite", "--server", file}, "main", QString());
        } else if (kind == "mysql") {
            MYSQL_OR_SKIP();
            QVERIFY(test_db::MySqlAdmin(
                "DROP DATABASE IF EXISTS tv_cli_records; CREATE DATABASE tv_cli_records;"
                "CREATE TABLE tv_cli_records.media (id INT AUTO_INCREMENT PRIMARY KEY, content LONGBLOB, note LONGTEXT);"));
            WalkThroughCommands({"--kind", "mysql", "--server", test_db::MySqlServer(), "--login", test_db::MySqlUser()},
                                "tv_cli_records", test_db::MySqlPassword());
        } else {
            SQLSERVER_OR_SKIP();
            QVERIFY(test_db::SqlServerAdmin(
                "DROP DATABASE IF EXISTS tv_cli_records; CREATE DATABASE tv_cli_records; USE tv_cli_records;"
                "CREATE TABLE media (id INT IDENTITY(1,1) PRIMARY KEY, content VARBINARY(MAX), note NTEXT);"));
            WalkThroughCommands(
                {"--kind", "sqlserver", "--server", test_db::SqlServerServer(), "--login", test_db::SqlServerUser()},
                "tv_cli_records", test_db::SqlServerPassword());
        }
    }

    void unknownColumnIsRefused() {
        const QString file = dir_.filePath("cli2.db");
        QVERIFY(test_db::SqliteExec(file, "CREATE TABLE media(id INTEGER PRIMARY KEY, content BLOB, n INTEGER);"));
        const Run run = Cli({"--kind", "sqlite", "--server", file, "--database", "main", "--table", "media", "--column", "n",
                             "insert", Fixture("sample.jpg")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains("no media column n"));
    }
};

QTEST_MAIN(CliRecordsTest)
#include "test_cli_records.moc"
