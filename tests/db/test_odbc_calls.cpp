// The ODBC backend's driver calls: a call the driver refuses surfaces as an error with the
// driver's own diagnostic instead of being passed over, and the call trace names every call
// without ever holding a password or a connection string value.

#include "db/ado/Backend.h"
#include "db/ado/ConnectionText.h"
#include "db/ado/OdbcCall.h"
#include "db/ado/OdbcFaults.h"
#include "tests/db/DbTestSupport.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TestDatabases.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

using ado::Dialect;
using ado::detail::OdbcRefusal;

namespace {

class TextSink final : public ado::detail::ValueSink {
public:
    QByteArray bytes;
    void Bytes(const char* data, qint64 size) override { bytes.append(data, size); }
    void Text(QStringView piece) override { bytes.append(piece.toUtf8()); }
};

ado::ConnectionTarget TestTarget(const QString& password) {
    return ado::MySqlTarget(test_db::MySqlServer(), test_db::MySqlUser(), password);
}

std::shared_ptr<ado::detail::Backend> Open(const std::shared_ptr<ado::Errors>& errors, const QString& password) {
    return ado::detail::OpenOdbcBackend(TestTarget(password), ado::LoadConnectionSettings(), errors, 30);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the code under test writes to standard error while it runs.
template <typename Run>
QByteArray StandardErrorOf(const QString& capture, Run run) {
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int into = ::open(QFile::encodeName(capture).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(into, 2);
    ::close(into);
    run();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return ReadAll(capture);
}

// One traced call that needs no server: a success reads no diagnostics.
void TraceOneCall() {
    const auto calls = ado::detail::OdbcCalls::FromEnvironment();
    calls->Traced("SQLFetch", SQL_HANDLE_STMT, SQL_NULL_HSTMT, {}, SQL_SUCCESS);
}

// The attribute names the layer writes for a target, in its order: the oracle for the mask, read
// off the driver's documented attributes rather than off the string.
QString MaskedKeys(const QStringList& keys) {
    QString out;
    for (const QString& key : keys) out += key + QStringLiteral("=***;");
    return out;
}

}  // namespace

class OdbcCallsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        db_test::KeepRegistryPrivate();
        QVERIFY(folder_.isValid());
    }
    void cleanup() { qunsetenv(ado::detail::kOdbcTraceVariable); }

    // Each call of consequence that the driver refuses ends the operation with the driver's
    // diagnostic (SQLSTATE, native code and text together in Errors); the session stays usable.
    void refusedCallsRaise_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("step");
        QTest::newRow("connection handle") << "SQLAllocHandle"
                                           << "connect";
        QTest::newRow("login time-out") << "SQLSetConnectAttrW"
                                        << "connect";
        QTest::newRow("statement handle") << "SQLAllocHandle"
                                          << "execute";
        QTest::newRow("query time-out") << "SQLSetStmtAttrW"
                                        << "execute";
        QTest::newRow("current database") << "SQLSetConnectAttrW"
                                          << "database";
        QTest::newRow("result columns of a catalog answer") << "SQLNumResultCols"
                                                            << "query";
        QTest::newRow("key parameter") << "SQLBindParameter"
                                       << "read";
        QTest::newRow("cursor close between pieces") << "SQLFreeStmt"
                                                     << "read";
        QTest::newRow("rows of an insert") << "SQLRowCount"
                                           << "insert";
    }
    void refusedCallsRaise() {
        MYSQL_OR_SKIP();
        QVERIFY(db_test::PrepareMySqlDatabase());
        QFETCH(QString, function);
        QFETCH(QString, step);
        const db_test::Server server(MySql);
        QVERIFY(
            server.Exec(QStringLiteral("DROP TABLE IF EXISTS refusal; CREATE TABLE refusal (id INT PRIMARY KEY, b LONGBLOB);"
                                       "INSERT INTO refusal VALUES (1, X'CAFE');")));
        const OdbcRefusal refusal{function.toStdString(), 1};
        auto errors = std::make_shared<ado::Errors>();
        std::shared_ptr<ado::detail::Backend> backend;
        std::optional<ComError> caught;
        if (step == QLatin1String("connect")) {
            caught = db_test::Caught([&] {
                backend = ado::detail::OpenOdbcBackendRefusing(TestTarget(test_db::MySqlPassword()),
                                                               ado::LoadConnectionSettings(), errors, 30, refusal);
            });
            QVERIFY(!backend);
        } else {
            backend = Open(errors, test_db::MySqlPassword());
            backend->Execute(QStringLiteral("USE ") + server.Quoted(server.Database()));
            const auto table = backend->OpenTable(QStringLiteral("refusal"));
            QVERIFY(ado::detail::RefuseOdbcCall(*backend, refusal));
            const ado::detail::Key first{QVariant::fromValue(qint64(1))};
            caught = db_test::Caught([&] {
                if (step == QLatin1String("execute")) backend->Execute(QStringLiteral("SELECT 1"));
                if (step == QLatin1String("database")) backend->SetDefaultDatabase(server.Database());
                if (step == QLatin1String("query")) backend->Query(QStringLiteral("SHOW DATABASES"));
                if (step == QLatin1String("read")) {
                    TextSink sink;
                    table->Read(1, first, sink);
                }
                if (step == QLatin1String("insert")) {
                    ado::detail::WriteValue id;
                    id.column = 0;
                    id.text = QStringLiteral("2");
                    table->Insert({id}, -1, -1)->Finish(nullptr);
                }
            });
        }
        QVERIFY2(caught.has_value(), "the refused call was passed over");
        QVERIFY(errors->Count() >= 1);
        const ado::Error& record = errors->Item(0);
        QCOMPARE(record.SQLState.size(), std::size_t(5));
        QVERIFY(!record.Description.empty());
        QCOMPARE(caught->Description().value_or(std::string()), record.Description);
        if (backend) {
            // Nothing was left half-open: the same session answers the next statement.
            const auto answer = backend->Query(QStringLiteral("SELECT HEX(b) FROM refusal WHERE id = 1"));
            QVERIFY(answer->Fetch());
            TextSink value;
            answer->ReadColumn(0, value);
            QCOMPARE(value.bytes, QByteArray("CAFE"));
        }
    }

    // The mask keeps the attribute names the layer wrote and nothing of any value, whatever the
    // value holds (braces, semicolons, an attribute of its own).
    void connectionStringMasked_data() {
        QTest::addColumn<bool>("freeTds");
        QTest::addColumn<QString>("password");
        for (const bool freeTds : {false, true}) {
            const char* driver = freeTds ? "freetds" : "mariadb";
            for (const char* password : {"plain", "a}", "a}b", "a}}", "}}}", "{x", "a;b=c", "a}};Pwd={x", "", "p=w;Uid=root"}) {
                if (freeTds && QString::fromLatin1(password).contains(QLatin1String("};"))) continue;  // refused before any call
                QTest::addRow("%s, %s", driver, password) << freeTds << QString::fromLatin1(password);
            }
        }
    }
    void connectionStringMasked() {
        QFETCH(bool, freeTds);
        QFETCH(QString, password);
        ado::ConnectionSettings settings;
        settings.loginTimeoutSeconds = 15;
        QString masked;
        if (freeTds) {
            const ado::ConnectionTarget target =
                ado::SqlServerTarget(QStringLiteral("db.example,1444"), false, password, password);
            masked = ado::detail::MaskedConnectionString(ado::DriverConnectionString(target, settings, 30), freeTds);
            QCOMPARE(masked,
                     MaskedKeys({"Driver", "Server", "Port", "TDS_Version", "ClientCharset", "Encryption", "UID", "PWD"}));
        } else {
            const ado::ConnectionTarget target = ado::MySqlTarget(QStringLiteral("db.example:3307"), password, password);
            masked = ado::detail::MaskedConnectionString(ado::DriverConnectionString(target, settings, 30), freeTds);
            QCOMPARE(masked, MaskedKeys({"Driver", "Server", "Port", "Uid", "Pwd", "CHARSET", "CONN_TIMEOUT", "READ_TIMEOUT",
                                         "WRITE_TIMEOUT", "OPTION"}));
        }
    }

    // With the trace on, every driver call is a line; a connect with the real password and one
    // with a wrong, hostile one leave neither password nor any connection string value behind.
    void traceRecordsCallsNotPasswords() {
        MYSQL_OR_SKIP();
        const QString path = folder_.filePath(QStringLiteral("odbc.trace"));
        QFile::remove(path);
        qputenv(ado::detail::kOdbcTraceVariable, QFile::encodeName(path));
        const QString wrong = QStringLiteral("Wr0ngPass}};Pwd={x");
        {
            auto errors = std::make_shared<ado::Errors>();
            const auto backend = Open(errors, test_db::MySqlPassword());
            const auto answer = backend->Query(QStringLiteral("SELECT 42"));
            QVERIFY(answer->Fetch());
            QVERIFY(db_test::Caught([&] { backend->Execute(QStringLiteral("SELECT * FROM no_such_table_here")); }).has_value());
            QVERIFY(db_test::Caught([&] { Open(std::make_shared<ado::Errors>(), wrong); }).has_value());
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        auto linesWith = [&lines](const QString& needle) {
            QStringList found;
            for (const QString& line : lines)
                if (line.contains(needle)) found << line;
            return found;
        };
        const QStringList connects = linesWith(QStringLiteral(" SQLDriverConnectW "));
        QCOMPARE(connects.size(), 2);
        QVERIFY2(connects[0].contains(QLatin1String(" SQL_SUCCESS")), qPrintable(connects[0]));
        QVERIFY2(connects[1].contains(QLatin1String(" SQL_ERROR")) && connects[1].contains(QLatin1String("(1045)")),
                 qPrintable(connects[1]));
        QVERIFY(!linesWith(QStringLiteral(" SQLExecDirectW ")).filter(QStringLiteral("SELECT 42")).isEmpty());
        const QStringList failed = linesWith(QStringLiteral("no_such_table_here"));
        QVERIFY(!failed.isEmpty());
        // No database was chosen on this session: the driver's record comes with state and code.
        QVERIFY2(failed.last().contains(QLatin1String("SQL_ERROR | SELECT * FROM no_such_table_here | [3D000] (1046) ")) &&
                     failed.last().contains(QLatin1String("No database selected")),
                 qPrintable(failed.last()));
        QVERIFY(!linesWith(QStringLiteral(" SQLFetch ")).isEmpty());
        QVERIFY(!linesWith(QStringLiteral(" SQLDisconnect ")).isEmpty());

        QVERIFY(!test_db::MySqlPassword().isEmpty());
        QVERIFY2(!text.contains(test_db::MySqlPassword()), "the password is in the trace");
        QVERIFY2(!text.contains(QLatin1String("Wr0ngPass")), "the wrong password is in the trace");
        // The connection string's part of each line is its attribute names alone (the driver's own
        // record after it may name the login, as its messages do).
        const QString keysOnly = MaskedKeys(
            {"Driver", "Server", "Port", "Uid", "Pwd", "CHARSET", "CONN_TIMEOUT", "READ_TIMEOUT", "WRITE_TIMEOUT", "OPTION"});
        for (const QString& line : connects) QCOMPARE(line.section(QStringLiteral(" | "), 1, 1), keysOnly);
    }

    // A connect that fails, on each ODBC server kind, by a wrong password (the server names the
    // login) or at a port where nobody listens (the driver names the host and port): the trace
    // holds neither the login nor the server's address, and still says which call failed how.
    void traceHoldsNoLoginOrAddress_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("refusedPort");
        for (const auto& [kind, name] : {std::pair{int(MySql), "mariadb"}, std::pair{int(SqlServer), "sqlserver"},
                                         std::pair{int(PostgreSql), "postgresql"}}) {
            QTest::addRow("%s, wrong password", name) << kind << false;
            QTest::addRow("%s, nobody listening", name) << kind << true;
        }
    }
    void traceHoldsNoLoginOrAddress() {
        QFETCH(int, kind);
        QFETCH(bool, refusedPort);
        if (kind == MySql) MYSQL_OR_SKIP();
        if (kind == SqlServer) SQLSERVER_OR_SKIP();
        if (kind == PostgreSql) POSTGRESQL_OR_SKIP();
        const QString path = folder_.filePath(QStringLiteral("failed-login.trace"));
        QFile::remove(path);
        qputenv(ado::detail::kOdbcTraceVariable, QFile::encodeName(path));
        const LoopbackPort closed(false);
        const QString login = kind == MySql       ? test_db::MySqlUser()
                              : kind == SqlServer ? test_db::SqlServerUser()
                                                  : test_db::PostgreSqlUser();
        QString server = kind == MySql       ? test_db::MySqlServer()
                         : kind == SqlServer ? test_db::SqlServerServer()
                                             : test_db::PostgreSqlServer();
        const QChar separator = kind == SqlServer ? QLatin1Char(',') : QLatin1Char(':');
        if (refusedPort) server = server.section(separator, 0, 0) + separator + QString::number(closed.Port());
        const ado::ConnectionTarget target = kind == MySql ? ado::MySqlTarget(server, login, QStringLiteral("Wr0ng"))
                                             : kind == SqlServer
                                                 ? ado::SqlServerTarget(server, false, login, QStringLiteral("Wr0ng"))
                                                 : ado::PostgreSqlTarget(server, login, QStringLiteral("Wr0ng"));
        ado::ConnectionSettings settings = ado::LoadConnectionSettings();
        settings.loginTimeoutSeconds = 10;
        const auto caught =
            db_test::Caught([&] { ado::detail::OpenOdbcBackend(target, settings, std::make_shared<ado::Errors>(), 30); });
        QVERIFY(caught.has_value());
        const QString text = QString::fromUtf8(ReadAll(path));
        QVERIFY2(text.contains(QLatin1String(" SQLDriverConnectW ")) && text.contains(QLatin1String(" SQL_ERROR | ")),
                 qPrintable(text));
        // The driver did say something: its record is there, with the values taken out.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("SQLDriverConnectW .* \\| \\[[0-9A-Z]{5}\\] \\(-?\\d+\\) \\S"))),
                 qPrintable(text));
        const QString host = server.section(separator, 0, 0);
        const QString port = server.section(separator, 1);
        QVERIFY(!login.isEmpty() && !host.isEmpty() && !port.isEmpty());
        for (const QString& value : {login, host, port})
            QVERIFY2(!text.contains(value, Qt::CaseInsensitive),
                     qPrintable(QStringLiteral("%1 is in the trace: %2").arg(value, text)));
    }

    // The trace file is opened as the run log is: a link planted under its name is not followed
    // (its target stays as it was, and standard error says why), a new trace is the user's alone.
    void traceFileIsNeverWrittenThroughALink() {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("victim"));
        {
            QFile victim(target);
            QVERIFY(victim.open(QIODevice::WriteOnly));
            victim.write("untouched");
        }
        const QString planted = folder_.filePath(QStringLiteral("planted.trace"));
        QFile::remove(planted);
        QVERIFY(QFile::link(target, planted));
        qputenv(ado::detail::kOdbcTraceVariable, QFile::encodeName(planted));
        const QByteArray told = StandardErrorOf(elsewhere.filePath(QStringLiteral("stderr")), [] { TraceOneCall(); });
        QCOMPARE(ReadAll(target), QByteArray("untouched"));
        QVERIFY2(told.contains(QFile::encodeName(planted)), told.constData());

        const QString fresh = folder_.filePath(QStringLiteral("fresh.trace"));
        QFile::remove(fresh);
        qputenv(ado::detail::kOdbcTraceVariable, QFile::encodeName(fresh));
        const mode_t umaskBefore = ::umask(0);
        TraceOneCall();
        ::umask(umaskBefore);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0600);
        QVERIFY(ReadAll(fresh).contains(" SQLFetch "));
    }

    // The shapes in which the drivers and servers name accounts and addresses.
    void concealedText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("concealed");
        QTest::newRow("MariaDB account") << "Access denied for user 'Alice'@'10.1.2.3' (using password: YES)"
                                         << "Access denied for user '***'@'***' (using password: YES)";
        QTest::newRow("SQL Server login") << "Login failed for user 'ALICE'."
                                          << "Login failed for user '***'.";
        QTest::newRow("PostgreSQL role") << "FATAL: password authentication failed for user \"alice\""
                                         << "FATAL: password authentication failed for user \"***\"";
        QTest::newRow("host and port typed") << "Can't connect to server on 'db.example' (111) port 3307"
                                             << "Can't connect to server on '***' (111) port ***";
        QTest::newRow("resolved address") << "connection to server at \"db.example\" (192.168.7.9), port 3307 failed."
                                          << "connection to server at \"***\" (***), port *** failed.";
        QTest::newRow("instance") << "Unable to connect to DB.EXAMPLE\\Sales"
                                  << "Unable to connect to ***";
        QTest::newRow("values only as whole words") << "alicex db.examples 33070 No database selected"
                                                    << "alicex db.examples 33070 No database selected";
        QTest::newRow("version numbers stay") << "Server version 10.11.6"
                                              << "Server version 10.11.6";
    }
    void concealedText() {
        QFETCH(QString, message);
        QFETCH(QString, concealed);
        const QStringList values{QStringLiteral("alice"), QStringLiteral("db.example\\sales"), QStringLiteral("db.example"),
                                 QStringLiteral("sales"), QStringLiteral("3307")};
        QCOMPARE(ado::detail::ConcealedText(message, values), concealed);
    }

    // Without the variable nothing is written anywhere.
    void noTraceWithoutTheVariable() {
        MYSQL_OR_SKIP();
        qunsetenv(ado::detail::kOdbcTraceVariable);
        const QString path = folder_.filePath(QStringLiteral("odbc.trace"));
        QFile::remove(path);
        const auto backend = Open(std::make_shared<ado::Errors>(), test_db::MySqlPassword());
        backend->Execute(QStringLiteral("SELECT 1"));
        QVERIFY(!QFile::exists(path));
    }

private:
    QTemporaryDir folder_;
};

QTEST_GUILESS_MAIN(OdbcCallsTest)
#include "test_odbc_calls.moc"
