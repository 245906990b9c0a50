// Damaged and hostile records of every media kind the sniffer names, walked in the viewer: each
// ends in what the window shows for damaged or unsupported content, a status or a box, never a
// crash, a hang or a silent blank, and the walk goes on. A few files cut short still decode up to
// where they stop (the decoders show what there is); those may show that instead.

#include "app/ViewerDlg.h"
#include "db/DbSession.h"
#include "media/player/MediaPlayer.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ViewerFixture.h"
#include "tests/support/Watchdog.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QStringList kSamples{"sample.jpg", "sample.bmp", "sample.gif", "sample.tga", "sample.avi", "sample.mov", "sample.mpg",
                           "sample.wav", "sample.mpa", "sample.mp3", "sample.au",  "sample.aif", "sample.mid"};

struct Hostile {
    QString name;
    QByteArray content;
};

// Each sample three ways: cut short, its first bytes followed by noise, and its header with every
// 32-bit field after the signature claiming about two gigabytes.
QList<Hostile> HostileRecords() {
    QList<Hostile> records;
    QRandomGenerator noise(14);
    for (const QString& sample : kSamples) {
        const QByteArray whole = ReadWholeFile(MediaFixturePath(sample));
        records.append({sample + " cut short", whole.left(qMax<qsizetype>(4, whole.size() / 3))});
        QByteArray noisy = whole.left(16);
        for (int i = 0; i < 4096; ++i) noisy.append(char(noise.bounded(256)));
        records.append({sample + " with noise", noisy});
        QByteArray huge = whole.left(256);
        for (qsizetype at = 4; at + 4 <= huge.size() && at < 64; at += 4) huge.replace(at, 4, QByteArray("\xF0\xFF\xFF\x7F", 4));
        records.append({sample + " announcing gigabytes", huge});
    }
    return records;
}

// What the window says about content it cannot show.
const QStringList kDamagedStatuses{"Error displaying data", "The format is not supported", "unknown file format"};

// Cut short, yet whole up to the cut: the picture's first rows, the clip's first part. The bare
// layer II frames of sample.mpa are named by their frame headers now, so they play as far as they go.
const QStringList kShownAsFarAsTheyGo{"sample.jpg cut short", "sample.bmp cut short", "sample.mov cut short",
                                      "sample.mpg cut short", "sample.wav cut short", "sample.mp3 cut short",
                                      "sample.au cut short",  "sample.mpa cut short"};

// What one record ended in: its status, or the box shown while it was shown.
QString Outcome(ViewerFixture& viewer, const GuiDriver& driver, qsizetype boxesBefore) {
    if (driver.boxes.size() > boxesBefore) return "box: " + driver.boxes.last();
    return "status: \"" + viewer.Status() + "\"";
}

// The record ended as it should: damage told, or (for the few that may) its content shown.
bool EndedWell(const QString& record, ViewerFixture& viewer, const GuiDriver& driver, qsizetype boxesBefore) {
    if (driver.boxes.size() > boxesBefore || kDamagedStatuses.contains(viewer.Status())) return true;
    if (!kShownAsFarAsTheyGo.contains(record) || !viewer.Status().isEmpty()) return false;
    const MediaPlayer& player = viewer.window.Player();
    return !player.HasVideo() || !player.CurrentFrame().isNull();
}

}  // namespace

class HostileRecordsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void walkEveryDamagedRecord() {
        const QList<Hostile> records = HostileRecords();
        const QString file = dir_.filePath("hostile.db");
        QString sql = "CREATE TABLE media(id INTEGER PRIMARY KEY, content BLOB);";
        for (const Hostile& record : records)
            sql += QString("INSERT INTO media(content) VALUES (%1);").arg(HexLiteral(record.content));
        QString why;
        QVERIFY2(test_db::SqliteExec(file, sql, &why), qPrintable(why));

        GuiDriver driver;
        std::unique_ptr<ViewerFixture> viewer;
        QStringList silent;  // records that ended in neither
        {
            const Watchdog watchdog("showing " + records.first().name.toStdString(), std::chrono::seconds(60));
            viewer = std::make_unique<ViewerFixture>(driver, Sqlite, file, "main", "media", "content", Multimedia);
            if (!EndedWell(records.first().name, *viewer, driver, 0))
                silent << records.first().name + " (" + Outcome(*viewer, driver, 0) + ")";
        }
        for (qsizetype i = 1; i < records.size(); ++i) {
            const Watchdog watchdog("showing " + records[i].name.toStdString(), std::chrono::seconds(60));
            const qsizetype boxes = driver.boxes.size();
            viewer->window.OnNext();
            QCoreApplication::processEvents();
            QCOMPARE(viewer->Counter(), QString("Record %1 of %2").arg(i + 1).arg(records.size()));
            if (!EndedWell(records[i].name, *viewer, driver, boxes))
                silent << records[i].name + " (" + Outcome(*viewer, driver, boxes) + ")";
        }
        QVERIFY2(silent.isEmpty(), qPrintable("shown without a word: " + silent.join("; ")));
        // Still usable: the walk goes back to the start.
        for (qsizetype i = records.size() - 1; i > 0; --i) {
            const Watchdog watchdog("going back to " + records[i - 1].name.toStdString(), std::chrono::seconds(60));
            viewer->window.OnPrev();
            QCoreApplication::processEvents();
        }
        QCOMPARE(viewer->Counter(), QString("Record 1 of %1").arg(records.size()));
        viewer.reset();
    }
};

QTEST_MAIN(HostileRecordsTest)
#include "test_hostile_records.moc"
