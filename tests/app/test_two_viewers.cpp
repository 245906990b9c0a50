// Two viewer windows in one process, each with its own message boxes and its own temp folder: a
// box of one window (or of a dialog it opens) never reaches the other's presenter, the record
// files and the spill files of large values go to the folder of the window whose connection made
// them, and one window's end takes only its own folder with it.
#include "app/ViewerDlg.h"
#include "db/Connect.h"
#include "db/DbSession.h"
#include "db/StoreFile.h"
#include "db/ado/Connection.h"
#include "db/ado/Failures.h"
#include "db/ado/Recordset.h"
#include "db/ado/Stream.h"
#include "tests/support/BoxRecorder.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ViewerFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <unistd.h>
#include <memory>

namespace {

constexpr qint64 kSpillThreshold = 4096;

// The spill files this process holds open: they have no name in their folder (made unnamed or
// unlinked at once), so they are seen only through the process's descriptors ("<path> (deleted)").
QStringList OpenSpillFiles() {
    QStringList files;
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t length =
            readlink(QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd).constData(), target, sizeof target - 1);
        if (length <= 0) continue;
        const QString path = QFile::decodeName(QByteArray(target, static_cast<qsizetype>(length)));
        if (path.endsWith(QLatin1String(" (deleted)"))) files << path;
    }
    return files;
}

int CountIn(const QStringList& files, const QString& folder) {
    int count = 0;
    for (const QString& file : files) count += file.startsWith(folder) ? 1 : 0;
    return count;
}

// A database of one viewer: table t (its first note tells the viewers apart), and table kept
// without rowid, into which a store goes through a spool rather than in place.
QString MakeDatabase(const QTemporaryDir& dir, const QString& name, const QString& firstNote) {
    const QString file = dir.filePath(name);
    const bool made = test_db::SqliteExec(
        file, QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, note TEXT, big BLOB);"
                             "INSERT INTO t VALUES (1, '%1', zeroblob(65536)), (2, 'second', NULL);"
                             "CREATE TABLE kept(id TEXT PRIMARY KEY DEFAULT (hex(randomblob(8))), content BLOB) WITHOUT ROWID;")
                  .arg(firstNote));
    return made ? file : QString();
}

// The temp file's text as the viewer wrote it: UTF-16LE after its mark.
QString TempText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xFF\xFE")) return QString();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

}  // namespace

class TwoViewersTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString fileA_, fileB_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        fileA_ = MakeDatabase(dir_, QStringLiteral("a.db"), QStringLiteral("note of A"));
        fileB_ = MakeDatabase(dir_, QStringLiteral("b.db"), QStringLiteral("note of B"));
        QVERIFY(!fileA_.isEmpty() && !fileB_.isEmpty());
        ado::Stream::SetSpillThreshold(kSpillThreshold);
    }

    void eachViewerHasItsOwnBoxesAndTempFolder() {
        GuiDriver driverA;  // drives A's dialogs; records A's boxes
        BoxRecorder boxesB;
        auto a = std::make_unique<ViewerFixture>(driverA, Sqlite, fileA_, "main", "t", "note", Text);
        ViewerFixture b(boxesB, Sqlite, fileB_, "main", "t", "note", Text);
        const QString folderA = a->window.TempFolderPath();
        const QString folderB = b.window.TempFolderPath();
        QVERIFY(!folderA.isEmpty() && !folderB.isEmpty());
        QVERIFY(folderA != folderB);
        QVERIFY(QFileInfo(folderA).isDir() && QFileInfo(folderB).isDir());

        // Each shows its own record from a temp file in its own folder.
        QCOMPARE(a->Text(), QString("note of A"));
        QCOMPARE(b.Text(), QString("note of B"));
        QCOMPARE(TempText(folderA + "temp.txt"), QString("note of A"));
        QCOMPARE(TempText(folderB + "temp.txt"), QString("note of B"));

        // A box of the window goes to its own presenter and names its own folder.
        a->window.ShowTextFile("absent.txt", false);
        QCOMPARE(driverA.boxes.size(), 1);
        QVERIFY2(driverA.boxes.first().startsWith(QDir::toNativeSeparators(folderA + "absent.txt") + " could not be opened: "),
                 qPrintable(driverA.boxes.first()));
        QCOMPARE(boxesB.boxes, QStringList());
        b.window.ShowTextFile("absent.txt", false);
        QCOMPARE(boxesB.boxes.size(), 1);
        QVERIFY(boxesB.boxes.first().startsWith(QDir::toNativeSeparators(folderB + "absent.txt")));
        QCOMPARE(driverA.boxes.size(), 1);

        // The dialogs a window opens tell the user through that window's presenter.
        driverA.Expect([](QDialog& dialog) {
            dialog.show();
            if (!QTest::qWaitForWindowExposed(&dialog)) return int(QDialog::Rejected);
            QTest::mouseClick(GuiDriver::Control<QWidget>(dialog, 1), Qt::LeftButton);  // Connect, no server named
            QTest::mouseClick(GuiDriver::Control<QWidget>(dialog, 2), Qt::LeftButton);  // Close
            return dialog.result();
        });
        a->window.OnSelectServer();
        QCOMPARE(driverA.UnusedSteps(), 0);
        QCOMPARE(driverA.boxes.size(), 2);
        QCOMPARE(driverA.boxes.last(), QString("No SQL Server Selected!"));
        QCOMPARE(boxesB.boxes.size(), 1);

        // A statement's large values are kept in the folder of the window whose connection read them.
        QCOMPARE(CountIn(OpenSpillFiles(), folderA), 0);
        {
            ado::Recordset rows;
            rows.Open("SELECT big FROM t WHERE id = 1", a->window.Session().connection);
            QCOMPARE(rows.Fields("big").ActualSize(), qint64(65536));
            const QStringList open = OpenSpillFiles();
            QVERIFY2(CountIn(open, folderA) >= 1, qPrintable(open.join('\n')));
            QCOMPARE(CountIn(open, folderB), 0);
        }
        QCOMPARE(CountIn(OpenSpillFiles(), folderA), 0);

        // So is a value being stored that goes through a spool (a table without rowid).
        const QString picture = dir_.filePath("picture.bin");
        {
            QFile out(picture);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(3 * kStoreChunkSize, '\x5A'));
        }
        DbSession& sessionB = b.window.Session();
        QVERIFY(sessionB.Run([&] { OpenTable(sessionB, "kept", "main"); }));
        QStringList duringStore;
        std::int32_t stored = 0;
        sessionB.Run([&] {
            stored = StoreMediaFile(nullptr, *sessionB.recordset, "content", picture, 0, [&](qint64 done, qint64) {
                if (done == kStoreChunkSize) duringStore = OpenSpillFiles();
                return true;
            });
        });
        QCOMPARE(stored, 1);
        QVERIFY2(CountIn(duringStore, folderB) >= 1, qPrintable(duringStore.join('\n')));
        QCOMPARE(CountIn(duringStore, folderA), 0);

        // The end of one window takes its folder, and nothing of the other's.
        a.reset();
        QVERIFY(!QFileInfo::exists(folderA));
        QVERIFY(QFileInfo(folderB).isDir());
        QCOMPARE(TempText(folderB + "temp.txt"), QString("note of B"));
        QVERIFY(sessionB.Run([&] { OpenTable(sessionB, "t", "main"); }));
        b.window.OnNext();
        QCOMPARE(b.Text(), QString("second"));
        QCOMPARE(TempText(folderB + "temp.txt"), QString("second"));
        QCOMPARE(boxesB.boxes.size(), 1);
    }

    // A connection made without a folder keeps a large value nowhere else: reading it fails.
    void connectionWithoutAFolderRefusesToSpill() {
        // Only what this read opens counts: a window of an earlier case may still be closing its
        // own spill on its worker when the machine is busy.
        const QStringList before = OpenSpillFiles();
        auto connection = std::make_shared<ado::Connection>(QString());
        connection->Open(ado::SqliteTarget(fileA_));
        ado::Recordset rows;
        HRESULT code = 0;
        try {
            rows.Open("SELECT big FROM t WHERE id = 1", connection);
            rows.Fields("big").ActualSize();
        } catch (const ComError& error) {
            code = error.Code();
        }
        QCOMPARE(static_cast<quint32>(code), static_cast<quint32>(ado::code::WriteFile));
        QStringList opened = OpenSpillFiles();
        opened.removeIf([&](const QString& file) { return before.contains(file); });
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join('\n')));
    }
};

QTEST_MAIN(TwoViewersTest)
#include "test_two_viewers.moc"
