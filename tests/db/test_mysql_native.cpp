// The native MySQL backend (MariaDB Connector/C) against the test command's MariaDB: which
// statement reads a value (one statement of a row per piece, and each fallback), the size told by
// the read's own first row, exact text both ways, the server's packet bound on a store, and Cancel.

#include "db/ado/Backend.h"
#include "db/ado/Connection.h"
#include "db/ado/ConnectionText.h"
#include "db/ado/Failures.h"
#include "db/ado/MySqlSession.h"
#include "db/ado/OdbcFaults.h"
#include "platform/Registry.h"
#include "platform/TempFolderRef.h"
#include "tests/db/DbTestSupport.h"
#include "tests/faults/PrivateMariaDb.h"
#include "tests/support/StallingProxy.h"
#include "tests/support/TestDatabases.h"

#include <QCryptographicHash>
#include <QtTest>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

using ado::detail::Key;
using ado::detail::PieceStatement;
using ado::detail::RecordKeys;
using ado::detail::ValueSink;
using ado::detail::WriteValue;

namespace {

class CollectingSink final : public ValueSink {
public:
    QByteArray bytes;
    QString text;
    void Bytes(const char* data, qint64 size) override { bytes.append(data, size); }
    void Text(QStringView piece) override {
        // A piece never ends inside a surrogate pair.
        if (!piece.isEmpty() && piece.back().isHighSurrogate()) split = true;
        text.append(piece);
    }
    bool split = false;
};

const Key kFirst{QVariant::fromValue(qint64(1))};

// The current row's column as text.
QString ColumnText(ado::detail::Answer& answer, int column) {
    CollectingSink value;
    answer.ReadColumn(column, value);
    return value.text + QString::fromUtf8(value.bytes);
}

// A counter of this connection's statements so far: each read is counted by what it cost.
qint64 SessionCounter(ado::detail::Backend& backend, const QString& name) {
    auto answer = backend.Query(QStringLiteral("SHOW SESSION STATUS LIKE '%1'").arg(name));
    if (!answer->Fetch()) return -1;
    return ColumnText(*answer, 1).toLongLong();
}
// Prepared statements run, and statements prepared.
qint64 StatementsRun(ado::detail::Backend& backend) { return SessionCounter(backend, QStringLiteral("Com_stmt_execute")); }
qint64 StatementsPrepared(ado::detail::Backend& backend) { return SessionCounter(backend, QStringLiteral("Com_stmt_prepare")); }

// Runs SELECT SLEEP(60) on a thread of its own and cancels it from this one once the server shows
// it running (scalar runs administrative SQL on that server): true when the statement then ended
// (interrupted, SLEEP answers 1 or the statement fails). A Cancel after a fixed pause could come
// before the statement on a busy machine, and would then rightly stop nothing.
bool CancelEndsASleep(ado::Connection& connection, const std::function<QString(const QString&)>& scalar) {
    const QString marker = QStringLiteral("tv_cancel_%1").arg(QCoreApplication::applicationPid());
    const QString sleep = QStringLiteral("SELECT SLEEP(60) AS ") + marker;
    std::atomic<bool> done{false};
    std::thread statement([&] {
        db_test::Caught([&] { connection.Execute(sleep); });
        done = true;
    });
    const QString running =
        QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = '%1' AND COMMAND = 'Query'").arg(sleep);
    for (int i = 0; i < 300 && !done && scalar(running).trimmed().toInt() == 0; ++i) QTest::qWait(100);
    connection.Cancel();
    // A bound for the test itself, far above what a cancel takes: waiting out the sleep is the fault.
    for (int i = 0; i < 300 && !done; ++i) QTest::qWait(100);
    const bool stopped = done;
    statement.join();
    return stopped;
}

QString SharedServerScalar(const QString& sql) {
    QString output;
    test_db::MySqlAdmin(sql, &output);
    return output;
}

QString Hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex().toUpper()); }

// More than two pieces of either kind: 4 MiB of bytes, 1 Mi characters.
QByteArray LargeBytes() { return db_test::Pattern(9 * 1024 * 1024 + 123, 7); }
QString LargeText() {
    // A NUL inside a text value comes back too.
    return db_test::MixedText(1000) + QChar(u'\0') + db_test::MixedText(2 * 1024 * 1024 + 77);
}

}  // namespace

class MySqlNativeTest : public QObject {
    Q_OBJECT

    std::shared_ptr<ado::Connection> Connect(const db_test::Server& server) {
        if (!server.Connect()) return nullptr;
        auto connection = server.Session().connection;
        connection->Execute(QStringLiteral("USE ") + server.Quoted(server.Database()));
        return connection;
    }

private slots:
    void initTestCase() { db_test::KeepRegistryPrivate(); }
    void init() {
        MYSQL_OR_SKIP();
        QVERIFY(db_test::PrepareMySqlDatabase());
    }

    // Every statement kind gives the value exactly; the one-statement kinds read it with one
    // statement, the fallback with one per piece.
    void pieceStatements_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("oneStatement");
        QTest::newRow("sequence engine, bytes") << int(PieceStatement::Sequence) << false << true;
        QTest::newRow("sequence engine, text") << int(PieceStatement::Sequence) << true << true;
        QTest::newRow("recursive CTE, bytes") << int(PieceStatement::RecursiveCte) << false << true;
        QTest::newRow("recursive CTE, text") << int(PieceStatement::RecursiveCte) << true << true;
        QTest::newRow("a statement per piece, bytes") << int(PieceStatement::PerPiece) << false << false;
        QTest::newRow("a statement per piece, text") << int(PieceStatement::PerPiece) << true << false;
    }
    void pieceStatements() {
        QFETCH(int, kind);
        QFETCH(bool, text);
        QFETCH(bool, oneStatement);
        const db_test::Server server(MySql);
        QVERIFY(server.Exec(
            QStringLiteral("DROP TABLE IF EXISTS native_read;"
                           "CREATE TABLE native_read (id INT PRIMARY KEY, b LONGBLOB, t LONGTEXT) CHARACTER SET utf8mb4;"
                           "INSERT INTO native_read VALUES (1, NULL, NULL), (2, '', '');")));
        const QByteArray bytes = LargeBytes();
        const QString chars = LargeText();
        const QByteArray stored = text ? chars.toUtf8() : bytes;
        const auto connection = Connect(server);
        QVERIFY(connection);
        const auto backend = connection->Backend();
        const auto table = backend->OpenTable(QStringLiteral("native_read"));
        const int column = text ? 2 : 1;
        {
            auto store = table->Update(kFirst, {}, column, stored.size());
            for (qsizetype at = 0; at < stored.size(); at += 1000000)
                store->Put(stored.constData() + at, std::min<qsizetype>(1000000, stored.size() - at));
            QCOMPARE(store->Finish(nullptr), qint64(1));
        }
        const QString columnName = text ? QStringLiteral("t") : QStringLiteral("b");
        QCOMPARE(server.Scalar(QStringLiteral("SELECT MD5(") + columnName + QStringLiteral(") FROM native_read WHERE id = 1"))
                     .value_or(QString()),
                 QString::fromLatin1(QCryptographicHash::hash(stored, QCryptographicHash::Md5).toHex()));

        QVERIFY(ado::detail::ForceMySqlPieceStatement(*backend, static_cast<PieceStatement>(kind)));
        const qint64 before = StatementsRun(*backend);
        CollectingSink sink;
        QVERIFY(table->Read(column, kFirst, sink));
        const qint64 statements = StatementsRun(*backend) - before;
        if (text) {
            QVERIFY(!sink.split);
            qsizetype differs = 0;
            while (differs < std::min(sink.text.size(), chars.size()) && sink.text[differs] == chars[differs]) ++differs;
            QVERIFY2(sink.text == chars,
                     qPrintable(QStringLiteral("%1 of %2 units, first difference at %3: %4 for %5")
                                    .arg(sink.text.size())
                                    .arg(chars.size())
                                    .arg(differs)
                                    .arg(sink.text.mid(differs, 4).toUtf8().toHex(), chars.mid(differs, 4).toUtf8().toHex())));
        } else {
            QCOMPARE(sink.bytes.size(), bytes.size());
            QVERIFY(sink.bytes == bytes);
        }
        if (oneStatement)
            QCOMPARE(statements, qint64(1));
        else
            QVERIFY2(statements >= 3, qPrintable(QString::number(statements)));

        // Empty and NULL values read as such by every kind.
        const Key second{QVariant::fromValue(qint64(2))};
        CollectingSink empty;
        QVERIFY(table->Read(column, second, empty));
        QVERIFY(empty.bytes.isEmpty() && empty.text.isEmpty());
        QVERIFY(server.Exec(QStringLiteral("UPDATE native_read SET b = NULL, t = NULL WHERE id = 2;")));
        CollectingSink nothing;
        QVERIFY(!table->Read(column, second, nothing));
        // A record that is gone says so.
        QVERIFY_COM_ERROR(table->Read(column, Key{QVariant::fromValue(qint64(99))}, nothing), ado::code::RowDeleted);
    }

    // The size comes from the read's own first row: a probe and the read after it are one
    // statement, and a probe whose read never comes leaves the connection ready at once.
    void probeAndReadAreOneStatement() {
        const db_test::Server server(MySql);
        QVERIFY(
            server.Exec(QStringLiteral("DROP TABLE IF EXISTS native_probe;"
                                       "CREATE TABLE native_probe (id INT PRIMARY KEY, b LONGBLOB);"
                                       "INSERT INTO native_probe VALUES (1, REPEAT('q', 12 * 1024 * 1024)), (2, NULL);")));
        const auto connection = Connect(server);
        QVERIFY(connection);
        const auto backend = connection->Backend();
        const auto table = backend->OpenTable(QStringLiteral("native_probe"));
        const qint64 before = StatementsRun(*backend);
        const ado::detail::ValueProbe probe = table->Probe(1, kFirst);
        QVERIFY(!probe.isNull);
        QCOMPARE(probe.size, qint64(12 * 1024 * 1024));
        CollectingSink sink;
        QVERIFY(table->Read(1, kFirst, sink));
        QCOMPARE(sink.bytes, QByteArray(12 * 1024 * 1024, 'q'));
        QCOMPARE(StatementsRun(*backend) - before, qint64(1));

        const Key second{QVariant::fromValue(qint64(2))};
        QVERIFY(table->Probe(1, second).isNull);
        // Probed, never read: the next statement stops what the server was sending and runs.
        QCOMPARE(table->Probe(1, kFirst).size, qint64(12 * 1024 * 1024));
        QCOMPARE(table->Count(), qint64(2));
        QCOMPARE(table->Probe(1, kFirst).size, qint64(12 * 1024 * 1024));
        connection->Execute(QStringLiteral("SELECT 1"));
        CollectingSink again;
        QVERIFY(table->Read(1, kFirst, again));
        QCOMPARE(again.bytes.size(), qsizetype(12 * 1024 * 1024));
    }

    // The statement that reads a value is prepared once for a table and run again record after
    // record: a walk over short, NULL, empty and multi-piece values prepares it once and reads each
    // right; a record deleted behind the table's back fails its read, and the next read goes on.
    void valueStatementIsPreparedOnce() {
        const db_test::Server server(MySql);
        QVERIFY(
            server.Exec(QStringLiteral("DROP TABLE IF EXISTS native_walk;"
                                       "CREATE TABLE native_walk (id INT PRIMARY KEY, b LONGBLOB);"
                                       "INSERT INTO native_walk VALUES (1, 'one'), (2, NULL), (3, REPEAT('t', 9 * 1024 * 1024)),"
                                       "(4, ''), (5, 'five'), (6, 'six');")));
        const auto connection = Connect(server);
        QVERIFY(connection);
        const auto backend = connection->Backend();
        const auto table = backend->OpenTable(QStringLiteral("native_walk"));
        const auto key = [](int id) { return Key{QVariant::fromValue(qint64(id))}; };
        const std::vector<std::optional<QByteArray>> values{QByteArray("one"), std::nullopt, QByteArray(9 * 1024 * 1024, 't'),
                                                            QByteArray(""), QByteArray("five")};
        const qint64 before = StatementsPrepared(*backend);
        for (int round = 0; round < 2; ++round)
            for (std::size_t i = 0; i < values.size(); ++i) {
                const int id = static_cast<int>(i) + 1;
                // The viewer's way (the size first, then the value) and a plain read.
                if (round == 0) QCOMPARE(table->Probe(1, key(id)).isNull, !values[i].has_value());
                CollectingSink sink;
                QCOMPARE(table->Read(1, key(id), sink), values[i].has_value());
                QCOMPARE(sink.bytes, values[i].value_or(QByteArray()));
            }
        QCOMPARE(StatementsPrepared(*backend) - before, qint64(1));
        QVERIFY(server.Exec(QStringLiteral("DELETE FROM native_walk WHERE id = 5;")));
        CollectingSink gone;
        QVERIFY_COM_ERROR(table->Read(1, key(5), gone), ado::code::RowDeleted);
        CollectingSink next;
        QVERIFY(table->Read(1, key(6), next));
        QCOMPARE(next.bytes, QByteArray("six"));
    }

    // Text set as a bound value comes back exactly: characters past the BMP, and NUL.
    void exactTextRoundTrip_data() {
        QTest::addColumn<QString>("type");
        QTest::newRow("varchar") << "VARCHAR(40)";
        QTest::newRow("longtext") << "LONGTEXT";
    }
    void exactTextRoundTrip() {
        QFETCH(QString, type);
        const db_test::Server server(MySql);
        QVERIFY(server.Exec(QStringLiteral("DROP TABLE IF EXISTS native_text;"
                                           "CREATE TABLE native_text (id INT PRIMARY KEY, t %1) CHARACTER SET utf8mb4;")
                                .arg(type)));
        const QString value =
            QStringLiteral("a") + QChar(u'\0') + QString::fromUtf8("b\xF0\x9F\x98\x80\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E");
        const auto connection = Connect(server);
        QVERIFY(connection);
        const auto table = connection->Backend()->OpenTable(QStringLiteral("native_text"));
        WriteValue id{0, QStringLiteral("1"), false};
        WriteValue text{1, value, false};
        std::optional<Key> newKey;
        QCOMPARE(table->Insert({id, text}, -1, -1)->Finish(&newKey), qint64(1));
        QVERIFY(newKey.has_value());
        QCOMPARE(server.Scalar(QStringLiteral("SELECT HEX(t) FROM native_text WHERE id = 1")).value_or(QString()),
                 Hex(value.toUtf8()));
        CollectingSink sink;
        QVERIFY(table->Read(1, kFirst, sink));
        QCOMPARE(sink.text, value);
        const RecordKeys keys = table->FetchKeys();
        QCOMPARE(keys.Count(), qint64(1));
        QCOMPARE(keys.At(0), Key{QVariant::fromValue(qint64(1))});
    }

    // A value larger than the server's max_allowed_packet is refused before anything is sent,
    // with an error record that says why; nothing is written and the session goes on.
    void valueOverTheServersPacketIsRefused() {
        const db_test::Server server(MySql);
        QVERIFY(
            server.Exec(QStringLiteral("DROP TABLE IF EXISTS native_big;"
                                       "CREATE TABLE native_big (id INT AUTO_INCREMENT PRIMARY KEY, b LONGBLOB);")));
        const qint64 limit = server.Scalar(QStringLiteral("SELECT @@max_allowed_packet")).value_or(QString()).toLongLong();
        QVERIFY(limit > 0);
        const auto connection = Connect(server);
        QVERIFY(connection);
        const auto table = connection->Backend()->OpenTable(QStringLiteral("native_big"));
        auto store = table->Insert({}, 1, limit + 1);
        const std::optional<ComError> refused = db_test::Caught([&] { store->Put("abc", 3); });
        QVERIFY(refused.has_value());
        QCOMPARE(static_cast<quint32>(refused->Code()), static_cast<quint32>(ado::code::FeatureNotAvailable));
        const ado::Errors& errors = connection->GetErrors();
        QCOMPARE(errors.Count(), 1);
        QVERIFY(QString::fromStdString(errors.Item(0).Description).contains(QLatin1String("max_allowed_packet")));
        QCOMPARE(errors.Item(0).Source, std::string("MariaDB Connector/C"));
        store.reset();
        QCOMPARE(server.Scalar(QStringLiteral("SELECT COUNT(*) FROM native_big")).value_or(QString()), QString("0"));
        // Up to the bound the same store goes through, and tells its new key.
        auto small = table->Insert({}, 1, 3);
        small->Put("abc", 3);
        std::optional<Key> newKey;
        QCOMPARE(small->Finish(&newKey), qint64(1));
        QVERIFY(newKey.has_value());
        QCOMPARE(server.Scalar(QStringLiteral("SELECT HEX(b) FROM native_big WHERE id = %1").arg(newKey->at(0).toLongLong()))
                     .value_or(QString()),
                 QString("616263"));
    }

    // Connector/C is the route unless "MySqlDriver" names an ODBC driver; that route still reads
    // and writes the same values.
    void routeFollowsTheSetting_data() {
        QTest::addColumn<QByteArray>("driver");
        QTest::newRow("no setting: native") << QByteArray();
        QTest::newRow("an ODBC driver named") << QByteArray("MariaDB Unicode");
    }
    void routeFollowsTheSetting() {
        QFETCH(QByteArray, driver);
        QVERIFY(RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("MySqlDriver"), driver));
        const auto unset = qScopeGuard([] { RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("MySqlDriver"), ""); });
        const db_test::Server server(MySql);
        QVERIFY(
            server.Exec(QStringLiteral("DROP TABLE IF EXISTS native_route;"
                                       "CREATE TABLE native_route (id INT PRIMARY KEY, t LONGTEXT) CHARACTER SET utf8mb4;")));
        const auto connection = Connect(server);
        QVERIFY(connection);
        const auto backend = connection->Backend();
        QCOMPARE(ado::detail::ForceMySqlPieceStatement(*backend, PieceStatement::Sequence), driver.isEmpty());
        QCOMPARE(ado::detail::RefuseOdbcCall(*backend, {}), !driver.isEmpty());
        const auto table = backend->OpenTable(QStringLiteral("native_route"));
        const QByteArray value = LargeText().left(300000).toUtf8();
        auto store = table->Insert({WriteValue{0, QStringLiteral("1"), false}}, 1, value.size());
        store->Put(value.constData(), value.size());
        QCOMPARE(store->Finish(nullptr), qint64(1));
        CollectingSink sink;
        QVERIFY(table->Read(1, kFirst, sink));
        QCOMPARE(sink.text.toUtf8(), value);
    }

    // A table without a key is walked unbuffered; a statement in the middle of the walk (a new
    // record) keeps the rest of the walk's rows, which then read as before.
    void walkGoesOnWhenAnotherStatementRuns() {
        const db_test::Server server(MySql);
        QVERIFY(
            server.Exec(QStringLiteral("DROP TABLE IF EXISTS native_walk;"
                                       "CREATE TABLE native_walk (n INT, b LONGBLOB);"
                                       "INSERT INTO native_walk VALUES (1, 'one'), (2, NULL), (3, REPEAT('x', 100000));")));
        const auto connection = Connect(server);
        QVERIFY(connection);
        const auto table = connection->Backend()->OpenTable(QStringLiteral("native_walk"));
        QCOMPARE(table->KeyWidth(), 0);
        auto walk = table->Walk();
        QVERIFY(walk->Fetch());
        CollectingSink first;
        QVERIFY(walk->ReadColumn(0, first));
        QCOMPARE(first.text, QString("1"));
        QCOMPARE(table->Insert({WriteValue{0, QStringLiteral("4"), false}}, -1, -1)->Finish(nullptr), qint64(1));
        CollectingSink firstValue;
        QVERIFY(walk->ReadColumn(1, firstValue));
        QCOMPARE(firstValue.bytes, QByteArray("one"));
        QVERIFY(walk->Fetch());
        CollectingSink none;
        QVERIFY(!walk->ReadColumn(1, none));
        QVERIFY(walk->Fetch());
        CollectingSink third;
        QVERIFY(walk->ReadColumn(1, third));
        QCOMPARE(third.bytes, QByteArray(100000, 'x'));
        QVERIFY(!walk->Fetch());
        QCOMPARE(table->Count(), qint64(4));
    }

    // Cancel from another thread ends a statement under way at once, and the connection stays
    // usable; a Cancel that finds nothing running stops nothing later.
    void cancelFromAnotherThread() {
        const db_test::Server server(MySql);
        const auto connection = Connect(server);
        QVERIFY(connection);
        connection->Cancel();
        connection->Execute(QStringLiteral("SELECT 1"));
        QVERIFY2(CancelEndsASleep(*connection, &SharedServerScalar), "the statement ran on after Cancel");
        connection->Execute(QStringLiteral("SELECT 2"));
        auto answer = connection->Backend()->Query(QStringLiteral("SELECT 3"));
        QVERIFY(answer->Fetch());
    }

    // The second connection, which carries KILL QUERY, logs in beside the first statements. A
    // server whose every login takes 1.5 s (init_connect) keeps it opening for that long: a Cancel
    // then ends the statement it found running once the login is done, the connection staying
    // usable, and a Cancel that found nothing running stops no statement started after it.
    void cancelWhileTheSecondConnectionOpens() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PrivateMariaDb server(dir.filePath(QStringLiteral("server")));
        QVERIFY2(server.Start(), "the private MariaDB server did not start");
        bool ok = false;
        server.Sql(QStringLiteral("SET GLOBAL init_connect = 'DO SLEEP(1.5)'"), &ok);
        QVERIFY(ok);
        const auto open = [&] {
            auto connection = std::make_shared<ado::Connection>(dir.path());
            connection->Open(ado::MySqlTarget(server.Server(), server.User(), server.Password()));
            return connection;
        };
        {
            const auto connection = open();
            QVERIFY2(CancelEndsASleep(*connection, [&](const QString& sql) { return server.Sql(sql); }),
                     "the statement ran on after Cancel");
            auto after = connection->Backend()->Query(QStringLiteral("SELECT 2"));
            QVERIFY(after->Fetch());
        }
        const auto connection = open();
        connection->Cancel();
        auto answer = connection->Backend()->Query(QStringLiteral("SELECT SLEEP(3)"));
        QVERIFY(answer->Fetch());
        QCOMPARE(ColumnText(*answer, 0), QString("0"));
    }

    // The command time-out set after connecting bounds the next statements on the server; 0 lifts
    // it again (a store's chunks run without one).
    void commandTimeoutSetLaterEndsTheStatement() {
        const db_test::Server server(MySql);
        const auto connection = Connect(server);
        QVERIFY(connection);
        connection->SetCommandTimeout(1);
        const std::optional<ComError> failure = db_test::Caught([&] { connection->Execute(QStringLiteral("SELECT SLEEP(4)")); });
        QVERIFY2(failure, "the statement ran past the command time-out");
        connection->SetCommandTimeout(0);
        QVERIFY(!db_test::Caught([&] { connection->Execute(QStringLiteral("SELECT SLEEP(2)")); }));
    }

    // A value read by a slow reader (a slow link or disk) takes longer than the command time-out
    // in all, each wait for the server far less: the read goes on to its end.
    void slowReadOutlastsTheCommandTimeout_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("sequence") << int(PieceStatement::Sequence);
        QTest::newRow("recursive cte") << int(PieceStatement::RecursiveCte);
    }
    void slowReadOutlastsTheCommandTimeout() {
        QFETCH(int, kind);
        const db_test::Server server(MySql);
        QVERIFY(
            server.Exec(QStringLiteral("DROP TABLE IF EXISTS native_slow;"
                                       "CREATE TABLE native_slow (id INT PRIMARY KEY, b LONGBLOB);"
                                       "INSERT INTO native_slow VALUES (1, NULL);")));
        const auto connection = Connect(server);
        QVERIFY(connection);
        const auto backend = connection->Backend();
        const auto table = backend->OpenTable(QStringLiteral("native_slow"));
        const QByteArray stored = db_test::Pattern(24 * 1024 * 1024, 3);
        {
            auto store = table->Update(kFirst, {}, 1, stored.size());
            for (qsizetype at = 0; at < stored.size(); at += 1000000)
                store->Put(stored.constData() + at, std::min<qsizetype>(1000000, stored.size() - at));
            QCOMPARE(store->Finish(nullptr), qint64(1));
        }
        QVERIFY(ado::detail::ForceMySqlPieceStatement(*backend, static_cast<PieceStatement>(kind)));
        connection->SetCommandTimeout(1);
        // About 2.4 s in all for the six pieces, 0.1 s for each MiB.
        class SlowSink final : public ValueSink {
        public:
            QByteArray bytes;
            void Bytes(const char* data, qint64 size) override {
                const qint64 before = bytes.size() / (1024 * 1024);
                bytes.append(data, size);
                if (bytes.size() / (1024 * 1024) != before) QThread::msleep(100);
            }
            void Text(QStringView) override {}
        } sink;
        const std::optional<ComError> failure = db_test::Caught([&] { QVERIFY(table->Read(1, kFirst, sink)); });
        QVERIFY2(!failure, "the read was ended by the command time-out");
        QCOMPARE(sink.bytes.size(), stored.size());
        QVERIFY(sink.bytes == stored);
    }

    // Keys of every kind come as the layer compares them, whether the integers came in the
    // binary protocol or, where one does not fit a signed 64-bit number, as text.
    void keysOfEveryKind_data() {
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QVariantList>("expected");
        const auto n = [](qint64 v) { return QVariant::fromValue(v); };
        QTest::newRow("int") << "k INT PRIMARY KEY"
                             << "(3), (1), (2)" << QVariantList{n(1), n(2), n(3)};
        QTest::newRow("bigint ends") << "k BIGINT PRIMARY KEY"
                                     << "(-9223372036854775808), (0), (9223372036854775807)"
                                     << QVariantList{n(std::numeric_limits<qint64>::min()), n(0),
                                                     n(std::numeric_limits<qint64>::max())};
        QTest::newRow("unsigned past the signed range")
            << "k BIGINT UNSIGNED PRIMARY KEY"
            << "(1), (18446744073709551615)" << QVariantList{n(1), QVariant(QStringLiteral("18446744073709551615"))};
        QTest::newRow("two columns") << "a INT, b SMALLINT, PRIMARY KEY (a, b)"
                                     << "(2, 1), (1, 2), (1, 1)" << QVariantList{n(1), n(1), n(1), n(2), n(2), n(1)};
        QTest::newRow("text") << "k VARCHAR(10) PRIMARY KEY"
                              << "('b'), ('a')" << QVariantList{QVariant(QStringLiteral("a")), QVariant(QStringLiteral("b"))};
    }
    void keysOfEveryKind() {
        QFETCH(QString, columns);
        QFETCH(QString, rows);
        QFETCH(QVariantList, expected);
        const db_test::Server server(MySql);
        QVERIFY(server.Exec(QStringLiteral("DROP TABLE IF EXISTS native_kinds; CREATE TABLE native_kinds (%1);"
                                           "INSERT INTO native_kinds VALUES %2;")
                                .arg(columns, rows)));
        const auto connection = Connect(server);
        QVERIFY(connection);
        const RecordKeys keys = connection->Backend()->OpenTable(QStringLiteral("native_kinds"))->FetchKeys();
        QVariantList got;
        for (qint64 record = 0; record < keys.Count(); ++record)
            for (const QVariant& value : keys.At(record)) got.push_back(value);
        QCOMPARE(got, expected);
    }

    // Keys that take longer to come than the command time-out (a hundred million records take
    // half a minute; a slow link longer) come whole: the server's statement limit is off for the
    // key list, as for a value's pieces. The answer is held, past the time-out, by a proxy.
    void slowKeysOutlastTheCommandTimeout() {
        const db_test::Server server(MySql);
        QVERIFY(
            server.Exec(QStringLiteral("DROP TABLE IF EXISTS native_keys; CREATE TABLE native_keys (id INT PRIMARY KEY);"
                                       "INSERT INTO native_keys SELECT seq FROM seq_1_to_2000000;")));
        const QByteArray port = qgetenv("TIRVASSO_TEST_MYSQL_PORT");
        StallingProxy proxy(quint16(port.toUInt()), std::chrono::seconds(60));
        QVERIFY(proxy.Port() != 0);
        // The proxy finds the statement by its text, so the link stays plain.
        ado::ConnectionTarget target =
            ado::MySqlTarget(QStringLiteral("127.0.0.1:%1").arg(proxy.Port()), test_db::MySqlUser(), test_db::MySqlPassword());
        target.encryption = ado::Encryption::Disable;
        const auto connection = std::make_shared<ado::Connection>(TempFolderRef());
        connection->Open(target);
        connection->Execute(QStringLiteral("USE ") + server.Quoted(server.Database()));
        const auto table = connection->Backend()->OpenTable(QStringLiteral("native_keys"));
        connection->SetCommandTimeout(1);
        // Held once the server's socket and the proxy's are full: the server waits to send.
        proxy.HoldAnswerTo(QByteArrayLiteral("ORDER BY"), 64 * 1024);
        std::atomic<bool> held = false;
        std::thread release([&proxy, &held] {
            for (int i = 0; i < 3000 && !proxy.Holding(); ++i) QThread::msleep(10);
            held = proxy.Holding();
            // Twice the time-out past the hold.
            QThread::msleep(2500);
            proxy.Release();
        });
        RecordKeys keys;
        const std::optional<ComError> failure = db_test::Caught([&] { keys = table->FetchKeys(); });
        release.join();
        QVERIFY2(held, "the key list was never held");
        QVERIFY2(!failure, "the key list was ended by the command time-out");
        QCOMPARE(keys.Count(), qint64(2000000));
        QCOMPARE(keys.At(1999999), Key{QVariant::fromValue(qint64(2000000))});
    }

    // An export's one statement outlasts the command time-out too: a slow writer takes longer in
    // all than it, each wait for the server far less.
    void slowExportOutlastsTheCommandTimeout() {
        const db_test::Server server(MySql);
        QVERIFY(server.Exec(
            QStringLiteral("DROP TABLE IF EXISTS native_export; CREATE TABLE native_export (id INT PRIMARY KEY, b LONGBLOB);"
                           "INSERT INTO native_export SELECT seq, REPEAT(CHAR(64 + seq), 1000 * seq) FROM seq_1_to_25;")));
        const auto connection = Connect(server);
        QVERIFY(connection);
        const auto table = connection->Backend()->OpenTable(QStringLiteral("native_export"));
        const RecordKeys keys = table->FetchKeys();
        connection->SetCommandTimeout(1);
        // 0.1 s for each record: 2.5 s in all.
        class SlowValues final : public ado::detail::OrderedValueSink {
        public:
            std::vector<QByteArray> values;
            CollectingSink sink;
            ValueSink& Begin(qint64) override {
                sink.bytes.clear();
                return sink;
            }
            bool End(qint64, bool) override {
                values.push_back(sink.bytes);
                QThread::msleep(100);
                return true;
            }
        } values;
        const std::optional<ComError> failure = db_test::Caught([&] { table->ReadInOrder(1, keys, values); });
        QVERIFY2(!failure, "the export was ended by the command time-out");
        QCOMPARE(values.values.size(), std::size_t(25));
        for (int i = 0; i < 25; ++i) QCOMPARE(values.values[std::size_t(i)], QByteArray(1000 * (i + 1), char(65 + i)));
    }
};

QTEST_GUILESS_MAIN(MySqlNativeTest)
#include "test_mysql_native.moc"
