// What tirvasso-cli leaves behind when the server dies or falls silent in the middle of its work:
// one error line and exit code 1, no partial record after the server is back, no truncated file.

#include "platform/Registry.h"
#include "tests/faults/PrivateMariaDb.h"
#include "tests/faults/PrivatePostgres.h"
#include "tests/faults/PrivateTdsServer.h"
#include "tests/support/StallingProxy.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/Watchdog.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Run {
    int exitCode = -1;
    QString out, err;
};

QProcess* StartCli(const QStringList& arguments, const QString& password) {
    auto* process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TIRVASSO_PASSWORD"), password);
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(TIRVASSO_CLI), arguments);
    process->waitForStarted(10000);
    return process;
}

Run Finish(QProcess* process, int milliseconds = 90000) {
    Run run;
    // Already finished (seen while the test waited) counts as finished.
    if (process->state() != QProcess::NotRunning) process->waitForFinished(milliseconds);
    if (process->state() == QProcess::NotRunning && process->exitStatus() == QProcess::NormalExit)
        run.exitCode = process->exitCode();
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(10000);
    }
    run.out = QString::fromUtf8(process->readAllStandardOutput());
    run.err = QString::fromUtf8(process->readAllStandardError());
    delete process;
    return run;
}

// Bytes the process has read through system calls so far (files and sockets alike).
// (A socket read through recv is not counted; the CLI reads its files through read.)
qint64 BytesRead(qint64 pid) {
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression rchar(QStringLiteral("^rchar: (\\d+)$"), QRegularExpression::MultilineOption);
    return rchar.match(QString::fromLatin1(io.readAll())).captured(1).toLongLong();
}

// Bytes the process has written through system calls so far.
qint64 BytesWritten(qint64 pid) {
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression wchar(QStringLiteral("^wchar: (\\d+)$"), QRegularExpression::MultilineOption);
    return wchar.match(QString::fromLatin1(io.readAll())).captured(1).toLongLong();
}

// A socket on loopback that listens, so the kernel completes every handshake, but is never accepted
// from: a server that takes the connection and never says a word.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// One number out of a SQLite file (the TDS server's database), read beside the server.
QString SqliteScalar(const QString& file, const QString& sql) {
    sqlite3* db = nullptr;
    QString value;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// Puts a value into one record of a SQLite file, bound (a literal that size would be slow to parse).
bool SqliteSetBlob(const QString& file, const QString& sql, const QByteArray& value) {
    sqlite3* db = nullptr;
    bool done = false;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* statement = nullptr;
        done = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK &&
               sqlite3_bind_blob64(statement, 1, value.constData(), sqlite3_uint64(value.size()), SQLITE_STATIC) == SQLITE_OK &&
               sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return done;
}

// A failure as the tool tells it: exit code 1, its line, then the cause on the lines after it.
bool LineAndCause(const Run& run) {
    const QStringList lines = run.err.split(QLatin1Char('\n'));
    return run.exitCode == 1 && run.err.endsWith(QLatin1Char('\n')) && lines.size() >= 3 && !lines.at(0).isEmpty() &&
           !lines.at(1).trimmed().isEmpty();
}

constexpr qint64 kLarge = 64LL * 1024 * 1024;
constexpr qint64 kMidway = 4LL * 1024 * 1024;
// A read is held later: MariaDB's pieces are 4 MiB, and two of them get through whole.
constexpr qint64 kReadMidway = 12LL * 1024 * 1024;

}  // namespace

class ServerFaultsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<PrivateMariaDb> server_;
    std::unique_ptr<PrivateTdsServer> tds_;
    std::unique_ptr<PrivatePostgres> postgres_;
    QString large_;

    static bool IsMySql(const QString& kind) { return kind == QLatin1String("mysql"); }
    static bool IsPostgres(const QString& kind) { return kind == QLatin1String("postgresql"); }

    PrivateServer& ServerOf(const QString& kind) const {
        if (IsMySql(kind)) return *server_;
        if (IsPostgres(kind)) return *postgres_;
        return *tds_;
    }
    QStringList Table(const QString& kind, const QString& server = QString()) const {
        const QString own = IsMySql(kind) ? server_->Server() : IsPostgres(kind) ? postgres_->Server() : tds_->Server();
        const QString login = IsMySql(kind) ? server_->User() : IsPostgres(kind) ? postgres_->User() : tds_->User();
        return {QStringLiteral("--kind"),     kind,
                QStringLiteral("--server"),   !server.isEmpty() ? server : own,
                QStringLiteral("--login"),    login,
                QStringLiteral("--database"), QStringLiteral("faults"),
                QStringLiteral("--table"),    QStringLiteral("media"),
                QStringLiteral("--column"),   QStringLiteral("content")};
    }
    QString Password(const QString& kind) const {
        return IsMySql(kind) ? server_->Password() : IsPostgres(kind) ? postgres_->Password() : tds_->Password();
    }
    bool KillServer(const QString& kind) { return ServerOf(kind).Kill(); }
    bool ResumeServer(const QString& kind) { return ServerOf(kind).Resume(); }
    // The address a proxy in front of the server gives the CLI.
    static QString ProxyServer(const QString& kind, quint16 port) {
        return (IsMySql(kind) || IsPostgres(kind) ? QStringLiteral("127.0.0.1:%1") : QStringLiteral("127.0.0.1,%1")).arg(port);
    }

    // What the table holds, read once the server is back (the TDS server's straight from its file).
    QString RecordCount(const QString& kind) {
        if (IsPostgres(kind)) {
            QString count;
            return test_db::PostgreSqlAdmin(QStringLiteral("faults"), QStringLiteral("SELECT COUNT(*) FROM media"), &count)
                       ? count.trimmed()
                       : QString();
        }
        if (!IsMySql(kind))
            return SqliteScalar(test_db::SqlServerDatabaseFile(QStringLiteral("faults")),
                                QStringLiteral("SELECT COUNT(*) FROM media"));
        bool ok = false;
        const QString count = server_->Sql(QStringLiteral("SELECT COUNT(*) FROM faults.media"), &ok);
        return ok ? count : QString();
    }

    // A small record first, then the large one, JPEG by their first bytes.
    bool InsertSmallAndLarge(const QString& kind) {
        if (IsPostgres(kind))
            return test_db::PostgreSqlAdmin(
                QStringLiteral("faults"),
                QStringLiteral(
                    "INSERT INTO media (content) VALUES (decode('FFD8FFE000104A464946', 'hex'));"
                    "INSERT INTO media (content) VALUES (decode('FFD8FFE0', 'hex') || convert_to(repeat('x', %1), 'UTF8'));")
                    .arg(kLarge - 4));
        if (!IsMySql(kind)) {
            QByteArray large(kLarge, 'x');
            large.replace(0, 4, QByteArray("\xFF\xD8\xFF\xE0", 4));
            return test_db::SqlServerAdmin(
                       QStringLiteral("USE faults; INSERT INTO media (content) VALUES (0xFFD8FFE000104A464946);"
                                      "INSERT INTO media (content) VALUES (0xFFD8FFE0);")) &&
                   SqliteSetBlob(test_db::SqlServerDatabaseFile(QStringLiteral("faults")),
                                 QStringLiteral("UPDATE media SET content = ? WHERE id = 2"), large);
        }
        bool ok = false;
        server_->Sql(QStringLiteral("INSERT INTO faults.media (content) VALUES (UNHEX('FFD8FFE000104A464946'));"
                                    "INSERT INTO faults.media (content) VALUES (CONCAT(UNHEX('FFD8FFE0'), REPEAT('x', %1)));")
                         .arg(kLarge - 4),
                     &ok);
        return ok;
    }

    // Waits (bounded, for the test's own sake) until what the proxy holds back has stopped the
    // process in its middle: the proxy lets kMidway bytes through, so the process cannot have
    // ended before, however fast it runs.
    static bool WaitUntil(QProcess* process, const std::function<bool()>& reached) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            if (reached()) return true;
            if (BytesRead(process->processId()) < 0) return false;  // the process is gone
            ::usleep(1000);
        }
        return false;
    }

    // The server dies while the process is held in the middle of sending a large value: the proxy
    // passes on kMidway of its bytes, and once it holds back the rest the server is killed.
    bool KillWhenMidway(QProcess* process, const QString& kind, StallingProxy& proxy) {
        if (!WaitUntil(process, [&] { return proxy.ClientStalled(); })) return false;
        const bool killed = KillServer(kind);
        proxy.Release();
        return killed;
    }

    // The server dies while the process is held in the middle of reading a large value: the proxy
    // passes on kReadMidway of the server's bytes and holds back the rest. A value read from
    // MariaDB in SUBSTRING pieces is written on piece by piece: the server dies once the process
    // has written a first piece (FreeTDS takes the whole answer before it hands any of it on).
    bool KillMidValue(QProcess* process, const QString& kind, StallingProxy& proxy) {
        if (!WaitUntil(process, [&] { return proxy.Stalled(); })) return false;
        if (IsMySql(kind) && !WaitUntil(process, [&] { return BytesWritten(process->processId()) >= kMidway; })) return false;
        const bool killed = KillServer(kind);
        proxy.Release();
        return killed;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        server_ = std::make_unique<PrivateMariaDb>(dir_.filePath(QStringLiteral("server")));
        QVERIFY2(server_->Start(), "the private MariaDB server did not start");
        tds_ = std::make_unique<PrivateTdsServer>(dir_.filePath(QStringLiteral("tds")));
        QVERIFY2(tds_->Start(), "the private TDS server did not start");
        // test_db's SQL Server and PostgreSQL fixtures go to this test's own servers, which the test kills.
        tds_->UseAsTestServer();
        postgres_ = std::make_unique<PrivatePostgres>(dir_.filePath(QStringLiteral("postgresql")));
        QVERIFY2(postgres_->Start(), "the private PostgreSQL server did not start");
        postgres_->UseAsTestServer();
        // Large, JPEG by its first bytes, sparse on the disk.
        large_ = dir_.filePath(QStringLiteral("large.jpg"));
        QFile file(large_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("\xFF\xD8\xFF\xE0", 4), 4);
        QVERIFY(file.resize(kLarge));
    }
    void init() {
        bool ok = false;
        // A test that failed may have left the server dead.
        server_->Sql(QStringLiteral("SELECT 1"), &ok);
        if (!ok) QVERIFY(server_->Resume());
        server_->Sql(
            QStringLiteral("DROP DATABASE IF EXISTS faults; CREATE DATABASE faults;"
                           "CREATE TABLE faults.media (id INT AUTO_INCREMENT PRIMARY KEY, content LONGBLOB) ENGINE=InnoDB;"),
            &ok);
        QVERIFY(ok);
        if (!test_db::SqlServerAdmin(QStringLiteral("SELECT 1"))) QVERIFY(tds_->Resume());
        QString why;
        QVERIFY2(test_db::SqlServerAdmin(
                     QStringLiteral("DROP DATABASE IF EXISTS faults; CREATE DATABASE faults; USE faults;"
                                    "CREATE TABLE media (id INT IDENTITY(1,1) PRIMARY KEY, content VARBINARY(MAX));"),
                     &why),
                 qPrintable(why));
        if (!test_db::PostgreSqlAdmin(QStringLiteral("postgres"), QStringLiteral("SELECT 1"))) QVERIFY(postgres_->Resume());
        QVERIFY(test_db::PostgreSqlFreshDatabase(
            QStringLiteral("faults"),
            QStringLiteral("CREATE TABLE media (id INT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, content BYTEA);")));
    }
    void cleanupTestCase() {
        server_.reset();
        tds_.reset();
        postgres_.reset();
    }

    void insertWhileTheServerDies_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("mysql") << "mysql";
        QTest::newRow("sqlserver") << "sqlserver";
        QTest::newRow("postgresql") << "postgresql";
    }

    // The server dies while a large file streams into a new record: one error line, and once the
    // server is back the table holds no record, neither a partial one.
    void insertWhileTheServerDies() {
        QFETCH(QString, kind);
        const Watchdog watchdog("insert while the server dies", std::chrono::seconds(120));
        StallingProxy proxy(quint16(ServerOf(kind).Port().toUInt()), std::chrono::seconds(120));
        proxy.StallClientsAfter(kMidway);
        QProcess* cli = StartCli(Table(kind, ProxyServer(kind, proxy.Port())) + QStringList{QStringLiteral("insert"), large_},
                                 Password(kind));
        const bool killed = KillWhenMidway(cli, kind, proxy);
        const Run run = Finish(cli);
        QVERIFY2(killed, "the insert ended before the server could be killed in its middle");
        QVERIFY2(LineAndCause(run), qPrintable(QString::number(run.exitCode) + QLatin1Char(' ') + run.err));
        QCOMPARE(run.out, QString());
        QVERIFY(ResumeServer(kind));
        QCOMPARE(RecordCount(kind), QString("0"));
        if (IsPostgres(kind)) {
            // Nor a large object the file was staged in.
            QString objects;
            QVERIFY(test_db::PostgreSqlAdmin(QStringLiteral("faults"),
                                             QStringLiteral("SELECT COUNT(*) FROM pg_largeobject_metadata"), &objects));
            QCOMPARE(objects.trimmed(), QString("0"));
        }
    }

    // The server dies while a large value is read for save and for export: a clear failure, and no
    // truncated target; what export wrote before is whole.
    void readsWhileTheServerDies_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("command");
        for (const char* kind : {"mysql", "sqlserver", "postgresql"})
            for (const char* command : {"save", "export"}) QTest::addRow("%s %s", kind, command) << kind << command;
    }
    void readsWhileTheServerDies() {
        QFETCH(QString, kind);
        QFETCH(QString, command);
        const Watchdog watchdog("a read while the server dies", std::chrono::seconds(120));
        QVERIFY(InsertSmallAndLarge(kind));
        const QString out = dir_.filePath(QStringLiteral("out-%1-%2").arg(kind, command));
        QDir().mkpath(out);
        const QString target = out + QStringLiteral("/large.jpg");
        const QStringList arguments = command == QLatin1String("save")
                                          ? QStringList{QStringLiteral("save"), QStringLiteral("--position"), QStringLiteral("2"),
                                                        QStringLiteral("--out"), target}
                                          : QStringList{QStringLiteral("export"), QStringLiteral("--out"), out};
        StallingProxy proxy(quint16(ServerOf(kind).Port().toUInt()), std::chrono::seconds(120));
        proxy.StallAfter(kReadMidway);
        QProcess* cli = StartCli(Table(kind, ProxyServer(kind, proxy.Port())) + arguments, Password(kind));
        const bool killed = KillMidValue(cli, kind, proxy);
        const Run run = Finish(cli);
        QVERIFY2(killed, "the read ended before the server could be killed in its middle");
        QVERIFY2(LineAndCause(run), qPrintable(QString::number(run.exitCode) + QLatin1Char(' ') + run.err));
        const QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
        if (command == QLatin1String("save")) {
            QCOMPARE(left, QStringList());
        } else {
            // The small record came out whole before the server died; nothing of the large one.
            QCOMPARE(left, QStringList{QStringLiteral("000001.jpg")});
            QCOMPARE(QFileInfo(out + QStringLiteral("/000001.jpg")).size(), 10);
        }
        QVERIFY(ResumeServer(kind));
    }

    // An export reads the column in one statement, not a statement a record: what the CLI sends
    // the server stays far below what a thousand requests would take (each at least 13 bytes).
    void exportIsOneStream_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("mysql") << "mysql";
        QTest::newRow("sqlserver") << "sqlserver";
    }
    void exportIsOneStream() {
        QFETCH(QString, kind);
        const Watchdog watchdog("an export in one stream", std::chrono::seconds(120));
        if (IsMySql(kind)) {
            bool ok = false;
            server_->Sql(
                QStringLiteral("INSERT INTO faults.media (id, content) SELECT seq, CONCAT(UNHEX('FFD8FFE0'), REPEAT('x', seq)) "
                               "FROM faults.seq_1_to_1000"),
                &ok);
            QVERIFY(ok);
        } else {
            // Straight into the TDS server's file: each value the JPEG head and id times 'x'.
            QVERIFY(SqliteSetBlob(test_db::SqlServerDatabaseFile(QStringLiteral("faults")),
                                  QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                                                 "INSERT INTO media (id, content) SELECT i, CAST(CAST(? AS TEXT) || "
                                                 "substr(replace(hex(zeroblob(i)), '0', 'x'), 1, i) AS BLOB) FROM n"),
                                  QByteArray("\xFF\xD8\xFF\xE0", 4)));
        }
        const QString out = dir_.filePath(QStringLiteral("one-stream-") + kind);
        StallingProxy proxy(quint16(ServerOf(kind).Port().toUInt()), std::chrono::seconds(120));
        const Run run = Finish(StartCli(
            Table(kind, ProxyServer(kind, proxy.Port())) + QStringList{QStringLiteral("export"), QStringLiteral("--out"), out},
            Password(kind)));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 1000);
        QCOMPARE(QFileInfo(out + QStringLiteral("/000777.jpg")).size(), 4 + 777);
        QVERIFY2(proxy.FromClient() < 13 * 1000, qPrintable(QString::number(proxy.FromClient())));
    }

    // An export killed in its middle leaves no file under its own name that is not whole, and no
    // other file: the server's answer is held after a part of the values, the CLI is killed while
    // it waits for the rest.
    void exportKilledMidway() {
        const Watchdog watchdog("an export killed in its middle", std::chrono::seconds(120));
        constexpr int kRecords = 40;
        constexpr qint64 kValue = 256 * 1024;
        bool ok = false;
        server_->Sql(QStringLiteral("INSERT INTO faults.media (id, content) SELECT seq, CONCAT(UNHEX('FFD8FFE0'), REPEAT(CHAR(65 "
                                    "+ MOD(seq, 26)), %1)) "
                                    "FROM faults.seq_1_to_%2")
                         .arg(kValue - 4)
                         .arg(kRecords),
                     &ok);
        QVERIFY(ok);
        const QString out = dir_.filePath(QStringLiteral("killed-export"));
        QDir().mkpath(out);
        StallingProxy proxy(quint16(server_->Port().toUInt()), std::chrono::seconds(120));
        // Held once ten values and a half have come. The proxy finds the statement by its text, so
        // the link stays plain.
        proxy.HoldAnswerTo(QByteArrayLiteral("seq_0_to_65535"), 10 * kValue + kValue / 2);
        QProcess* cli = StartCli(Table(QStringLiteral("mysql"), ProxyServer(QStringLiteral("mysql"), proxy.Port())) +
                                     QStringList{QStringLiteral("--tls"), QStringLiteral("disable"), QStringLiteral("export"),
                                                 QStringLiteral("--out"), out},
                                 Password(QStringLiteral("mysql")));
        const bool held = WaitUntil(cli, [&] { return proxy.Holding() && BytesWritten(cli->processId()) >= 10 * kValue; });
        ::kill(static_cast<pid_t>(cli->processId()), SIGKILL);
        Finish(cli);
        proxy.Release();
        QVERIFY2(held, "the export ended before it could be killed in its middle");
        for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden)) {
            QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
            const int id = name.left(6).toInt();
            QFile file(out + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            QCOMPARE(content.size(), kValue);
            QCOMPARE(content.back(), char(65 + id % 26));
        }
    }

    // The temp folder fills up (a file size limit stands in for a full disk; writes past it fail
    // with EFBIG as they would with ENOSPC): reading the value fails with one error line, no target
    // is written and nothing half-written stays in the temp folder.
    void fullTempFolder_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("save") << "save";
        QTest::newRow("export") << "export";
    }
    void fullTempFolder() {
        QFETCH(QString, command);
        const QString database = dir_.filePath(QStringLiteral("full-") + command + QStringLiteral(".db"));
        QVERIFY(test_db::SqliteExec(database, QStringLiteral("CREATE TABLE media (id INTEGER PRIMARY KEY, content BLOB);")));
        QFile value(dir_.filePath(QStringLiteral("value-") + command + QStringLiteral(".jpg")));
        QVERIFY(value.open(QIODevice::WriteOnly));
        QCOMPARE(value.write("\xFF\xD8\xFF\xE0", 4), 4);
        QVERIFY(value.resize(16 * 1024 * 1024));
        value.close();
        const QString temp = dir_.filePath(QStringLiteral("temp-") + command);
        const QString out = dir_.filePath(QStringLiteral("full-out-") + command);
        QVERIFY(QDir().mkpath(temp) && QDir().mkpath(out));
        QStringList arguments{
            QStringLiteral("--kind"),     QStringLiteral("sqlite"), QStringLiteral("--server"), database,
            QStringLiteral("--database"), QStringLiteral("main"),   QStringLiteral("--table"),  QStringLiteral("media"),
            QStringLiteral("--column"),   QStringLiteral("content")};
        const Run insert = Finish(StartCli(arguments + QStringList{QStringLiteral("insert"), value.fileName()}, QString()));
        QVERIFY2(insert.exitCode == 0, qPrintable(insert.err));
        arguments += command == QLatin1String("save")
                         ? QStringList{QStringLiteral("save"), QStringLiteral("--position"), QStringLiteral("1"),
                                       QStringLiteral("--out"), out + QStringLiteral("/x.jpg")}
                         : QStringList{QStringLiteral("export"), QStringLiteral("--out"), out};
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temp);
        process.setProcessEnvironment(environment);
        // 2 MiB for any one file; SIGXFSZ ignored, so a write past it fails instead of ending the process.
        process.start(QStringLiteral("bash"),
                      QStringList{QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 2048; exec \"$0\" \"$@\""),
                                  QStringLiteral(TIRVASSO_CLI)} +
                          arguments);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(err.endsWith(QLatin1Char('\n')) && err.count(QLatin1Char('\n')) == 1, qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("unknown file format")), qPrintable(err));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
        QStringList left;
        QDirIterator it(temp, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) left << it.next();
        QCOMPARE(left, QStringList());
    }

    // A server that takes the connection and never answers: the login time-out ends the wait with
    // the error record, for every network kind.
    void silentServer_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("mysql") << "mysql";
        QTest::newRow("sqlserver") << "sqlserver";
        QTest::newRow("postgresql") << "postgresql";
    }
    void silentServer() {
        QFETCH(QString, kind);
        QTemporaryDir appDir;
        RegistryKey key = RegistryKey::Create(kTirvassoKey);
        QVERIFY(key.SetValue(QStringLiteral("appDir"), QFile::encodeName(appDir.path())));
        QVERIFY(key.SetValue(QStringLiteral("LoginTimeout"), "2"));
        const SilentServer silent;
        QVERIFY(silent.Port() > 0);
        const QString port = QString::number(silent.Port());
        const QString server =
            kind != QLatin1String("sqlserver") ? QStringLiteral("127.0.0.1:") + port : QStringLiteral("127.0.0.1,") + port;
        QProcess* cli = StartCli({QStringLiteral("--kind"), kind, QStringLiteral("--server"), server, QStringLiteral("--login"),
                                  QStringLiteral("u"), QStringLiteral("databases")},
                                 QStringLiteral("pw"));
        const Run run = Finish(cli, 60000);
        QVERIFY2(LineAndCause(run), qPrintable(QString::number(run.exitCode) + QLatin1Char(' ') + run.err));
        QVERIFY2(run.err.startsWith(QLatin1String("Error connecting - see Tirvasso log file for details")), qPrintable(run.err));
        QFile log(appDir.filePath(QStringLiteral("TirvassoLog.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(log.readAll().contains("Code = "), "no error record in the run log");
        QFile::remove(RegistryFilePath());
    }
};

QTEST_GUILESS_MAIN(ServerFaultsTest)
#include "test_server_faults.moc"
