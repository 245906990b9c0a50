// A 256 MiB value stored and read through the native MySQL backend stays within 32 MiB above the
// process's idle size: the value streams both ways and is never held whole, neither here nor in
// the client library. A test program of its own, so that no other test's memory counts.

#include "db/ado/Backend.h"
#include "db/ado/Connection.h"
#include "tests/db/DbTestSupport.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/TestDatabases.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtTest>

namespace {

constexpr qint64 kValue = 256LL * 1024 * 1024;
constexpr qint64 kPiece = 1024 * 1024;
constexpr qint64 kSlackKiB = 32 * 1024;

// The peak resident size since the last reset (VmHWM); the reset sets it to the size now.
void ResetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    QVERIFY(clear.open(QIODevice::WriteOnly));
    QCOMPARE(clear.write("5"), qint64(1));
}
qint64 PeakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Piece i of the value: bytes that differ from piece to piece, made without holding the value.
QByteArray Piece(qint64 index) {
    QByteArray piece = db_test::Pattern(kPiece, 3);
    const QByteArray mark = QByteArray::number(index).rightJustified(12, '#');
    piece.replace(0, mark.size(), mark);
    return piece;
}

class HashingSink final : public ado::detail::ValueSink {
public:
    QCryptographicHash hash{QCryptographicHash::Md5};
    qint64 size = 0;
    void Bytes(const char* data, qint64 count) override {
        hash.addData(QByteArrayView(data, count));
        size += count;
    }
    void Text(QStringView) override { QFAIL("a binary column gave text"); }
};

}  // namespace

class MySqlMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { db_test::KeepRegistryPrivate(); }

    void largeValueBothWays() {
        MYSQL_OR_SKIP();
        QVERIFY(db_test::PrepareMySqlDatabase());
        const db_test::Server server(MySql);
        QVERIFY(
            server.Exec(QStringLiteral("DROP TABLE IF EXISTS native_memory;"
                                       "CREATE TABLE native_memory (id INT PRIMARY KEY, b LONGBLOB);")));
        QVERIFY(server.Connect());
        const auto connection = server.Session().connection;
        connection->Execute(QStringLiteral("USE ") + server.Quoted(server.Database()));
        const auto table = connection->Backend()->OpenTable(QStringLiteral("native_memory"));
        const ado::detail::Key key{QVariant::fromValue(qint64(1))};

        ResetPeak();
        const qint64 idleStore = ProcessUsage::Now().rssKiB;
        QCryptographicHash sent(QCryptographicHash::Md5);
        {
            auto store = table->Insert({ado::detail::WriteValue{0, QStringLiteral("1"), false}}, 1, kValue);
            for (qint64 i = 0; i < kValue / kPiece; ++i) {
                const QByteArray piece = Piece(i);
                sent.addData(piece);
                store->Put(piece.constData(), piece.size());
            }
            QCOMPARE(store->Finish(nullptr), qint64(1));
        }
        const qint64 storePeak = PeakKiB() - idleStore;
        QCOMPARE(server.Scalar(QStringLiteral("SELECT MD5(b) FROM native_memory WHERE id = 1")).value_or(QString()),
                 QString::fromLatin1(sent.result().toHex()));

        ResetPeak();
        const qint64 idleRead = ProcessUsage::Now().rssKiB;
        const ado::detail::ValueProbe probe = table->Probe(1, key);
        QCOMPARE(probe.size, kValue);
        HashingSink sink;
        QVERIFY(table->Read(1, key, sink));
        const qint64 readPeak = PeakKiB() - idleRead;
        QCOMPARE(sink.size, kValue);
        QCOMPARE(sink.hash.result(), sent.result());
        qInfo("peak above idle: store %lld KiB, read %lld KiB", storePeak, readPeak);
#ifndef __SANITIZE_ADDRESS__
        // AddressSanitizer's quarantine keeps freed memory resident, so the figure means nothing there.
        QVERIFY2(storePeak < kSlackKiB, qPrintable(QString::number(storePeak)));
        QVERIFY2(readPeak < kSlackKiB, qPrintable(QString::number(readPeak)));
#endif
        QVERIFY(server.Exec(QStringLiteral("DROP TABLE native_memory;")));
    }
};

QTEST_GUILESS_MAIN(MySqlMemoryTest)
#include "test_mysql_memory.moc"
