// Walking hundreds of records in the real viewer window, by presses of its Next and Prev buttons:
// every media kind of the sample fixtures, some of them played, and text records in both display
// modes. Whatever a record took to show must be given back when the next one is shown, so once
// the first walks have loaded plug-ins and fonts the process keeps its descriptors, threads and
// memory.
#include "app/ViewerDlg.h"
#include "db/DbSession.h"
#include "platform/ControlIds.h"
#include "skin/SkinButton.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ViewerFixture.h"

#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <malloc.h>
#include <memory>

namespace {

// One record per sample the fixtures hold, in the order a user would meet them.
const QStringList kMediaSamples{
    "sample.jpg",       "sample.bmp", "sample.gif", "sample.tga", "animated.gif", "sample.wav", "sample.mpa", "sample.mp3",
    "sample-id3v1.mp3", "sample.au",  "sample.aif", "sample.mid", "sample.avi",   "sample.mov", "sample.mpg",
};

const QStringList kTexts{
    "plain text",
    "{\\rtf1\\ansi {\\b bold} and {\\i italic}\\par second paragraph}",
    "Grüße, ¿qué tal? Привет",
    "{\\rtf1\\ansi\\qc centred\\par}",
};

// How much resident memory may grow over the measured walk: room for the allocator's slack and
// for the small per-clip leak inside GStreamer's playsink with a fake audio sink, far below what
// a clip that is not released costs (a MIDI clip alone held some 7 MB).
constexpr qint64 kRssSlackKiB = 32 * 1024;

// The resident size once the allocator has given back what it holds free. How much free memory
// the allocator keeps depends on how many threads allocated at once (each may get an arena of its
// own), and so on the machine's load; memory still in use stays resident whatever the load.
qint64 TrimmedRssKiB() {
    malloc_trim(0);
    return ProcessUsage::Now().rssKiB;
}

ProcessUsage TrimmedSettled() {
    ProcessUsage settled = ProcessUsage::Settled();
    settled.rssKiB = TrimmedRssKiB();
    return settled;
}

}  // namespace

class SoakTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString file_;

    // What each record showed the first time round, by its counter text, and every record that
    // later showed something else.
    struct Statuses {
        QMap<QString, QString> first;
        QStringList changed;

        void Saw(const QString& counter, const QString& status) {
            if (!first.contains(counter)) {
                first.insert(counter, status);
            } else if (first.value(counter) != status) {
                changed << QStringLiteral("%1: \"%2\" instead of \"%3\"").arg(counter, status, first.value(counter));
            }
        }
    };

    // Presses Next until the last record, then Prev back to the first, pressing Play/Pause on
    // every third record on the way; returns the number of records shown.
    int WalkThereAndBack(ViewerFixture& viewer, int records, Statuses& statuses) {
        auto* next = FindControl<CSkinButton>(&viewer.window, viewer_ids::Next);
        auto* prev = FindControl<CSkinButton>(&viewer.window, viewer_ids::Prev);
        auto* playPause = FindControl<CSkinButton>(&viewer.window, viewer_ids::PlayPause);
        int shown = 0;
        for (CSkinButton* button : {next, prev}) {
            for (int step = 1; step < records; ++step) {
                QTest::mouseClick(button, Qt::LeftButton);
                statuses.Saw(viewer.Counter(), viewer.Status());
                if (++shown % 3 == 0 && playPause->isEnabled()) QTest::mouseClick(playPause, Qt::LeftButton);
            }
        }
        return shown;
    }

    // Walks there and back until at least shows records were shown; back on the first record.
    int Walk(ViewerFixture& viewer, int records, int shows, Statuses& statuses) {
        int shown = 0;
        while (shown < shows) shown += WalkThereAndBack(viewer, records, statuses);
        return shown;
    }

    void CheckFlat(const ProcessUsage& before, int shown) {
        const auto why = [&] {
            return QStringLiteral("after %1 records: %2; before: %3; threads now: %4; descriptors now: %5")
                .arg(shown)
                .arg(ProcessUsage::Now().Describe(), before.Describe(), ProcessUsage::ThreadNames(), ProcessUsage::FdTargets());
        };
        // Streaming threads leave a moment after their clip is released. Qt's own pool, which
        // scales and converts large pictures, keeps idle threads (each with a wakeup descriptor)
        // for a while; it has a bound.
        QTRY_VERIFY2(ProcessUsage::Now().OwnThreads() <= before.OwnThreads() + 1, qPrintable(why()));
        QVERIFY2(ProcessUsage::Now().qtPoolThreads <= QThreadPool::globalInstance()->maxThreadCount(), qPrintable(why()));
        QTRY_VERIFY2(ProcessUsage::Now().OwnFds() <= before.OwnFds() + 1, qPrintable(why()));
#ifndef __SANITIZE_ADDRESS__
        // AddressSanitizer's quarantine keeps freed memory resident, so the figure means nothing there.
        QVERIFY2(TrimmedRssKiB() - before.rssKiB < kRssSlackKiB, qPrintable(why()));
#endif
        qInfo().noquote() << why();
    }

    static void CheckShownAlike(const Statuses& statuses) {
        QVERIFY2(statuses.changed.isEmpty(), qPrintable(statuses.changed.join('\n')));
        for (const QString& status : statuses.first) {
            QVERIFY2(status != "Error displaying data" && status != "The format is not supported", qPrintable(status));
        }
    }

private slots:
    void initTestCase() {
        file_ = dir_.filePath("soak.db");
        QString sql = "CREATE TABLE media(id INTEGER PRIMARY KEY, content BLOB, note TEXT);";
        for (int i = 0; i < kMediaSamples.size(); ++i) {
            const QByteArray bytes = ReadWholeFile(MediaFixturePath(kMediaSamples[i]));
            QVERIFY2(!bytes.isEmpty(), qPrintable(kMediaSamples[i]));
            QString text = kTexts[i % kTexts.size()];
            sql +=
                QString("INSERT INTO media(content, note) VALUES (%1, '%2');").arg(HexLiteral(bytes), text.replace('\'', "''"));
        }
        QString why;
        QVERIFY2(test_db::SqliteExec(file_, sql, &why), qPrintable(why));
    }

    void mediaRecordsGiveBackWhatTheyTook() {
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file_, "main", "media", "content", Multimedia);
        viewer.window.show();
        const int records = static_cast<int>(kMediaSamples.size());
        QCOMPARE(viewer.Counter(), QString("Record 1 of %1").arg(records));

        Statuses statuses;
        Walk(viewer, records, 2 * records, statuses);  // loads every plug-in and the sound font
        const ProcessUsage before = TrimmedSettled();

        const int shown = Walk(viewer, records, 420, statuses);
        QCOMPARE(viewer.Counter(), QString("Record 1 of %1").arg(records));
        CheckFlat(before, shown);

        CheckShownAlike(statuses);
        QCOMPARE(statuses.first.value(QString("Record %1 of %1").arg(records)), QString());  // the last one showed
        QCOMPARE(driver.boxes, QStringList());
    }

    void textRecordsGiveBackWhatTheyTook() {
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file_, "main", "media", "note", Text);
        viewer.window.show();
        const int records = static_cast<int>(kMediaSamples.size());

        Statuses statuses;
        Walk(viewer, records, 2 * records, statuses);
        const ProcessUsage before = TrimmedSettled();

        const int shown = Walk(viewer, records, 300, statuses);
        CheckFlat(before, shown);
        CheckShownAlike(statuses);
        QCOMPARE(viewer.Text(), kTexts[0]);
        QCOMPARE(driver.boxes, QStringList());
    }

    // The same walk over a server's table: each step reads a value through the kind's own route
    // (Connector/C, FreeTDS, psqlODBC), and what the statements took comes back.
    void textWalkOnEveryServerGivesBackWhatItTook_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("mysql") << int(MySql);
        QTest::newRow("sqlserver") << int(SqlServer);
        QTest::newRow("postgresql") << int(PostgreSql);
    }
    void textWalkOnEveryServerGivesBackWhatItTook() {
        QFETCH(int, kind);
        const int records = 40;
        QString fill;
        for (int i = 0; i < records; ++i) {
            QString text = kTexts[i % kTexts.size()];
            fill += QString("INSERT INTO t (note) VALUES (%1'%2');").arg(kind == SqlServer ? "N" : "", text.replace('\'', "''"));
        }
        GuiDriver driver;
        std::unique_ptr<ViewerFixture> viewer;
        if (kind == MySql) {
            MYSQL_OR_SKIP();
            QVERIFY(
                test_db::MySqlAdmin("DROP DATABASE IF EXISTS tv_soak; CREATE DATABASE tv_soak; USE tv_soak;"
                                    "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, note LONGTEXT) CHARACTER SET utf8mb4;" +
                                    fill));
            viewer = std::make_unique<ViewerFixture>(driver, MySql, test_db::MySqlServer(), "tv_soak", "t", "note", Text);
        } else if (kind == SqlServer) {
            SQLSERVER_OR_SKIP();
            QVERIFY(
                test_db::SqlServerAdmin("DROP DATABASE IF EXISTS tv_soak; CREATE DATABASE tv_soak; USE tv_soak;"
                                        "CREATE TABLE t (id INT IDENTITY(1,1) PRIMARY KEY, note NVARCHAR(MAX));" +
                                        fill));
            viewer = std::make_unique<ViewerFixture>(driver, SqlServer, test_db::SqlServerServer(), "tv_soak", "t", "note", Text);
        } else {
            POSTGRESQL_OR_SKIP();
            QVERIFY(test_db::PostgreSqlFreshDatabase(
                "tv_soak", "CREATE TABLE t (id INT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, note TEXT);" + fill));
            viewer =
                std::make_unique<ViewerFixture>(driver, PostgreSql, test_db::PostgreSqlServer(), "tv_soak", "t", "note", Text);
        }
        viewer->window.show();
        QCOMPARE(viewer->Counter(), QString("Record 1 of %1").arg(records));

        Statuses statuses;
        Walk(*viewer, records, 2 * records, statuses);
        const ProcessUsage before = TrimmedSettled();
        const int shown = Walk(*viewer, records, 300, statuses);
        CheckFlat(before, shown);
        CheckShownAlike(statuses);
        QCOMPARE(driver.boxes, QStringList());
    }
};

QTEST_MAIN(SoakTest)
#include "test_soak.moc"
