// Values read in pieces (MariaDB SUBSTRING pieces, SQLite tables without rowid) while another
// connection replaces them: the read gives one of the two values whole, never a mix, and a read
// that fails leaves no transaction open behind it.

#include "db/DbSession.h"
#include "db/ado/Backend.h"
#include "db/ado/Connection.h"
#include "db/ado/Failures.h"
#include "tests/db/DbTestSupport.h"
#include "tests/support/TestDatabases.h"

#include <QtTest>

#include <functional>
#include <utility>

namespace {

// More than one piece on both servers (their first pieces are 4 MiB).
constexpr qint64 kValueSize = 5 * 1024 * 1024 + 123;

// Collects a value; before the first piece is taken in, runs what the test wants done between pieces.
class InterruptingSink final : public ado::detail::ValueSink {
public:
    explicit InterruptingSink(std::function<void()> between) : between_(std::move(between)) {}
    QByteArray bytes;
    void Bytes(const char* data, qint64 size) override {
        if (between_) std::exchange(between_, nullptr)();
        bytes.append(data, size);
    }
    void Text(QStringView) override { QFAIL("a binary column gave text"); }

private:
    std::function<void()> between_;
};

QString CreateTable(const db_test::Server& server, char fill) {
    if (server.IsMySql())
        return QStringLiteral(
                   "DROP TABLE IF EXISTS piece; CREATE TABLE piece (id INT PRIMARY KEY, b LONGBLOB) ENGINE=InnoDB;"
                   "INSERT INTO piece VALUES (1, REPEAT('%1', %2));")
            .arg(QLatin1Char(fill))
            .arg(kValueSize);
    if (server.IsPostgreSql())
        return QStringLiteral(
                   "DROP TABLE IF EXISTS piece; CREATE TABLE piece (id INT PRIMARY KEY, b BYTEA);"
                   "INSERT INTO piece VALUES (1, convert_to(repeat('%1', %2), 'UTF8'));")
            .arg(QLatin1Char(fill))
            .arg(kValueSize);
    if (server.IsSqlServer())
        return QStringLiteral(
                   "DROP TABLE IF EXISTS piece; CREATE TABLE piece (id INT PRIMARY KEY, b VARBINARY(MAX));"
                   "INSERT INTO piece VALUES (1, %1);")
            .arg(db_test::Server::HexLiteral(QByteArray(kValueSize, fill)));
    // WAL lets the other connection commit while the read is under way, as a server would.
    return QStringLiteral(
               "PRAGMA journal_mode=WAL; DROP TABLE IF EXISTS piece;"
               "CREATE TABLE piece (id INTEGER PRIMARY KEY, b BLOB) WITHOUT ROWID;"
               "INSERT INTO piece VALUES (1, CAST(replace(hex(zeroblob(%2)), '00', '%1') AS BLOB));")
        .arg(QLatin1Char(fill))
        .arg(kValueSize);
}

QString Replace(const db_test::Server& server, char fill) {
    // SQL Server answers a value whole, in one reply: the other connection's update comes after it.
    if (server.IsSqlServer())
        return QStringLiteral("UPDATE piece SET b = %1 WHERE id = 1;")
            .arg(db_test::Server::HexLiteral(QByteArray(kValueSize, fill)));
    if (server.IsPostgreSql())
        return QStringLiteral("UPDATE piece SET b = convert_to(repeat('%1', %2), 'UTF8') WHERE id = 1;")
            .arg(QLatin1Char(fill))
            .arg(kValueSize);
    return server.IsMySql()
               ? QStringLiteral("UPDATE piece SET b = REPEAT('%1', %2) WHERE id = 1;").arg(QLatin1Char(fill)).arg(kValueSize)
               : QStringLiteral("UPDATE piece SET b = CAST(replace(hex(zeroblob(%2)), '00', '%1') AS BLOB) WHERE id = 1;")
                     .arg(QLatin1Char(fill))
                     .arg(kValueSize);
}

const ado::detail::Key kFirst{QVariant::fromValue(qint64(1))};
constexpr int kBlobColumn = 1;

}  // namespace

class PieceReadsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { db_test::KeepRegistryPrivate(); }

    void updateBetweenPieces_data() { db_test::AddServerRows(); }
    void updateBetweenPieces() {
        SERVER_FROM_DATA(server);
        QVERIFY(server.Exec(CreateTable(server, 'A')));
        QVERIFY(server.Connect());
        const auto backend = server.Session().connection->Backend();
        if (server.IsPostgreSql())
            backend->SetDefaultDatabase(server.Database());
        else if (server.Kind() != Sqlite)
            backend->Execute(QStringLiteral("USE ") + server.Quoted(server.Database()));
        const auto table = backend->OpenTable(QStringLiteral("piece"));
        bool replaced = false;
        InterruptingSink sink([&] { replaced = server.Exec(Replace(server, 'B')); });
        QVERIFY(table->Read(kBlobColumn, kFirst, sink));
        QVERIFY(replaced);
        QCOMPARE(sink.bytes.size(), kValueSize);
        const char first = sink.bytes.at(0);
        QVERIFY(first == 'A' || first == 'B');
        QCOMPARE(sink.bytes.count(first), kValueSize);
        // The other connection's value is there for the next read.
        InterruptingSink again(nullptr);
        QVERIFY(table->Read(kBlobColumn, kFirst, again));
        QCOMPARE(again.bytes, QByteArray(kValueSize, 'B'));
    }

    // A read that fails half-way ends its transaction: the session can begin one of its own.
    void failingReadEndsItsTransaction_data() { db_test::AddServerRows(); }
    void failingReadEndsItsTransaction() {
        SERVER_FROM_DATA(server);
        QVERIFY(server.Exec(CreateTable(server, 'A')));
        QVERIFY(server.Connect());
        const auto backend = server.Session().connection->Backend();
        if (server.IsPostgreSql())
            backend->SetDefaultDatabase(server.Database());
        else if (server.Kind() != Sqlite)
            backend->Execute(QStringLiteral("USE ") + server.Quoted(server.Database()));
        const auto table = backend->OpenTable(QStringLiteral("piece"));
        InterruptingSink sink([] { ado::Fail(hr::Fail, "the sink gave up"); });
        QVERIFY_COM_ERROR(table->Read(kBlobColumn, kFirst, sink), hr::Fail);
        if (server.IsMySql() || server.IsPostgreSql()) {
            // PostgreSQL: a statement outside a transaction block starts its own transaction.
            const auto answer = backend->Query(server.IsMySql() ? QStringLiteral("SELECT @@in_transaction")
                                                                : QStringLiteral("SELECT CASE WHEN transaction_timestamp() = "
                                                                                 "statement_timestamp() THEN 0 ELSE 1 END"));
            QVERIFY(answer->Fetch());
            struct TextSink final : ado::detail::ValueSink {
                QString text;
                void Bytes(const char* data, qint64 size) override { text += QString::fromLatin1(data, size); }
                void Text(QStringView piece) override { text += piece; }
            } flag;
            answer->ReadColumn(0, flag);
            QCOMPARE(flag.text.trimmed(), QString("0"));
        } else if (server.Kind() == Sqlite) {
            // BEGIN fails inside an open transaction.
            backend->Execute(QStringLiteral("BEGIN"));
            backend->Execute(QStringLiteral("COMMIT"));
        }
        // And another connection can still replace the value (no lock is left behind).
        QVERIFY(server.Exec(Replace(server, 'C')));
    }
};

QTEST_GUILESS_MAIN(PieceReadsTest)
#include "test_piece_reads.moc"
