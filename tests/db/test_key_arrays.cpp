// The record keys of a table come back exactly as stored whether they are fetched in arrays of
// rows or one at a time: composite keys, non-ASCII and long text, more rows than one array holds
// and a last array that is only partly filled; integer keys over more blocks than one on every
// kind of server.

#include "db/Connect.h"
#include "db/DbSession.h"
#include "db/ado/OdbcCall.h"
#include "tests/db/DbTestSupport.h"
#include "tests/support/TestDatabases.h"

#include <QtTest>

namespace {

constexpr int kRows = 2500;  // two whole arrays of 1,024 keys and a part of a third

// The text part of key i: the same head for all, so that every collation sorts them by the number.
QString KeyText(int i, int width) {
    const QString head = QString::fromUtf8("Grüße ツ 😀 ");
    const QString number = QStringLiteral("%1").arg(i / 3, 5, 10, QLatin1Char('0'));
    return head + QString(width - head.size() - number.size(), QLatin1Char('x')) + number;
}

int CountLines(const QString& text, const QString& needle) {
    int count = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.contains(needle)) ++count;
    return count;
}

}  // namespace

class KeyArraysTest : public QObject {
    Q_OBJECT
    QTemporaryDir folder_;

private slots:
    void cleanup() { qunsetenv(ado::detail::kOdbcTraceVariable); }

    // width: the text key's declared size in characters; inArrays: whether those keys fit a
    // fixed buffer (longer ones are read one at a time).
    void keysComeBackExactly_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("inArrays");
        QTest::newRow("mariadb text and number") << int(MySql) << 40 << true;
        QTest::newRow("mariadb long text") << int(MySql) << 700 << false;
        QTest::newRow("sqlserver text and number") << int(SqlServer) << 40 << true;
        QTest::newRow("sqlserver long text") << int(SqlServer) << 700 << false;
    }
    void keysComeBackExactly() {
        SERVER_FROM_DATA(server);
        QFETCH(int, width);
        QFETCH(bool, inArrays);
        QVERIFY(server.Exec(QStringLiteral("DROP TABLE IF EXISTS keyed; CREATE TABLE keyed (t %1 NOT NULL, n INT NOT NULL, "
                                           "v INT, PRIMARY KEY (t, n));")
                                .arg(server.ShortText(width))));
        // The rows are written as the server's own SQL: one statement of 2,500 rows.
        QStringList rows;
        for (int i = 0; i < kRows; ++i) {
            const QString text = KeyText(i, width);
            rows << QStringLiteral("(%1, %2, %3)")
                        .arg(server.IsSqlServer()
                                 ? QStringLiteral("N'") + text + QLatin1Char('\'')
                                 : QStringLiteral("CONVERT(%1 USING utf8mb4)").arg(db_test::Server::HexLiteral(text.toUtf8())))
                        .arg(i % 3)
                        .arg(i);
        }
        QVERIFY(
            server.Exec(QStringLiteral("INSERT INTO keyed (t, n, v) VALUES ") + rows.join(QLatin1Char(',')) + QLatin1Char(';')));

        const QString trace = folder_.filePath(QStringLiteral("keys-%1.trace").arg(QTest::currentDataTag()).replace(' ', '-'));
        QFile::remove(trace);
        qputenv(ado::detail::kOdbcTraceVariable, QFile::encodeName(trace));
        QVERIFY(server.Connect());
        QCOMPARE(OpenTable(server.Session(), QStringLiteral("keyed"), server.Database()), 1);
        qunsetenv(ado::detail::kOdbcTraceVariable);
        // The calls of the connect and the open alone, before the reads below add theirs.
        QFile file(trace);
        const QString calls = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        ado::Recordset& rs = *server.Session().recordset;
        QCOMPARE(rs.RecordCount(), long(kRows));

        // Each record is found again by the key fetched for it (a key changed on the way would
        // find no record), around every array's edge and across the table.
        QList<int> positions{1, 2, 1023, 1024, 1025, 2047, 2048, 2049, 2499, 2500};
        for (int p = 5; p < kRows; p += 97) positions << p;
        for (const int position : positions) {
            rs.SetAbsolutePosition(position);
            const int i = position - 1;
            QCOMPARE(rs.Fields(QStringLiteral("t")).ValueAsText(), KeyText(i, width));
            QCOMPARE(rs.Fields(QStringLiteral("n")).ValueAsText(), QString::number(i % 3));
            QCOMPARE(rs.Fields(QStringLiteral("v")).ValueAsText(), QString::number(i));
        }

        if (!calls.contains(QLatin1String(" SQLDriverConnectW "))) return;  // a session without ODBC fetches its own way
        const QString& text = calls;
        const int fetches = CountLines(text, QStringLiteral(" SQLFetch "));
        if (inArrays) {
            QVERIFY2(fetches < 50, qPrintable(QString::number(fetches)));
            QVERIFY(CountLines(text, QStringLiteral(" SQLBindCol ")) >= 2);
        } else {
            QVERIFY2(fetches > kRows, qPrintable(QString::number(fetches)));
        }
    }

    // Integer keys, as most tables have, over more blocks than one: negative and 64-bit values
    // come back exactly, a delete at a block's edge moves the next record into its place, and a
    // bookmark past the edge finds its record again.
    void integerKeysAcrossBlocks_data() { db_test::AddServerRows(); }
    void integerKeysAcrossBlocks() {
        SERVER_FROM_DATA(server);
        constexpr int kMany = 9000;
        const auto id = [](int i) { return i == kMany - 1 ? Q_INT64_C(4611686018427387904) : qint64(i) * 3 - 13000; };
        QVERIFY(server.Exec(QStringLiteral("DROP TABLE IF EXISTS many; CREATE TABLE many (id BIGINT PRIMARY KEY, v INT);")));
        for (int first = 0; first < kMany; first += 1000) {
            QStringList rows;
            for (int i = first; i < first + 1000; ++i) rows << QStringLiteral("(%1, %2)").arg(id(i)).arg(i);
            QVERIFY(
                server.Exec(QStringLiteral("INSERT INTO many (id, v) VALUES ") + rows.join(QLatin1Char(',')) + QLatin1Char(';')));
        }
        QVERIFY(server.Connect());
        QCOMPARE(OpenTable(server.Session(), QStringLiteral("many"), server.Database()), 1);
        ado::Recordset& rs = *server.Session().recordset;
        QCOMPARE(rs.RecordCount(), long(kMany));
        for (const int position : {1, 4095, 4096, 4097, 8192, 8193, kMany}) {
            rs.SetAbsolutePosition(position);
            QCOMPARE(rs.Fields(QStringLiteral("id")).ValueAsText(), QString::number(id(position - 1)));
            QCOMPARE(rs.Fields(QStringLiteral("v")).ValueAsText(), QString::number(position - 1));
        }
        rs.SetAbsolutePosition(8193);
        const QVariant bookmark = rs.Bookmark();
        rs.SetAbsolutePosition(4096);
        rs.Delete();
        rs.MoveNext();
        QCOMPARE(rs.Fields(QStringLiteral("v")).ValueAsText(), QString::number(4096));
        QCOMPARE(rs.RecordCount(), long(kMany - 1));
        rs.SetBookmark(bookmark);
        QCOMPARE(rs.Fields(QStringLiteral("v")).ValueAsText(), QString::number(8192));
        QCOMPARE(rs.AbsolutePosition(), 8192L);
        rs.MoveLast();
        QCOMPARE(rs.Fields(QStringLiteral("id")).ValueAsText(), QString::number(id(kMany - 1)));
        QCOMPARE(server.Scalar(QStringLiteral("SELECT COUNT(*) FROM many WHERE v = 4095")), QString("0"));
    }
};

QTEST_GUILESS_MAIN(KeyArraysTest)
#include "test_key_arrays.moc"
