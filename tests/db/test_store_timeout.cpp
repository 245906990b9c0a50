// A store lifts the connection's command time-out for its chunks and gives it back however the
// store ends: stored, failed or stopped by its caller.

#include "db/Connect.h"
#include "db/DbSession.h"
#include "db/StoreFile.h"
#include "tests/db/DbTestSupport.h"
#include "tests/support/TestDatabases.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class StoreTimeoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        db_test::KeepRegistryPrivate();
    }
    void init() { output_.Start(folder_.path()); }
    void cleanup() { output_.Stop(); }

    void storeGivesTheTimeOutBack_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("outcome");
        for (const char* outcome : {"stored", "failed", "stopped"}) {
            QTest::addRow("mariadb, %s", outcome) << int(MySql) << QString::fromLatin1(outcome);
            QTest::addRow("sqlite, %s", outcome) << int(Sqlite) << QString::fromLatin1(outcome);
            QTest::addRow("postgresql, %s", outcome) << int(PostgreSql) << QString::fromLatin1(outcome);
        }
    }
    void storeGivesTheTimeOutBack() {
        SERVER_FROM_DATA(server);
        QFETCH(QString, outcome);
        QVERIFY(server.Exec(QStringLiteral("DROP TABLE IF EXISTS kept; CREATE TABLE kept (id %1, content %2);")
                                .arg(server.KeyType(), server.BlobType())));
        const QString path = folder_.filePath(QStringLiteral("three-chunks.bin"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(db_test::Pattern(kStoreChunkSize * 5 / 2));
        }
        QVERIFY(server.Connect());
        server.Session().connection->SetCommandTimeout(17);
        QCOMPARE(OpenTable(server.Session(), QStringLiteral("kept"), server.Database()), 1);

        QList<long> duringStore;
        const StoreProgress progress = [&](qint64 done, qint64) {
            duringStore << server.Session().connection->CommandTimeout();
            return outcome != QLatin1String("stopped") || done < 2 * kStoreChunkSize;
        };
        const QString column = outcome == QLatin1String("failed") ? QStringLiteral("no_such_column") : QStringLiteral("content");
        QCOMPARE(StoreMediaFile(output_.log.get(), *server.Session().recordset, column, path, 0, progress),
                 outcome == QLatin1String("stored") ? 1 : 0);
        // The chunks themselves are written without a limit, so that a long write is not cut off.
        for (const long seconds : duringStore) QCOMPARE(seconds, 0L);
        QCOMPARE(server.Session().connection->CommandTimeout(), 17L);
        // The layer shows no box; the failed store's record is in the run log.
        QCOMPARE(QFile(output_.logPath).size() > 0, outcome == QLatin1String("failed"));
    }

private:
    QTemporaryDir folder_;
    db_test::UserOutput output_;
};

QTEST_GUILESS_MAIN(StoreTimeoutTest)
#include "test_store_timeout.moc"
