// What showing a large text record costs in resident memory, measured in the test's own process:
// the peak (VmHWM, reset through /proc/self/clear_refs) over what was resident before the record was
// shown. The records are made by SQLite itself, so no large file is kept and the test never holds one.
#include "app/ViewerDlg.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ViewerFixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <malloc.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

qint64 StatusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts a new peak at what is resident now; false where the kernel cannot. Memory an earlier case
// freed is given back first, so that no case hides its growth in what an earlier one left.
bool ResetPeak() {
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace

class TextMemoryTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    // The record is the second of its table: the first, small one is shown when the table opens.
    void largeTextShowsInBoundedMemory_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("rawText");
        QTest::addColumn<QString>("starts");
        // 1,000,000 lines of 100 characters with one umlaut each: 100 MB, 101 MB as UTF-8.
        const QString lines = "replace(hex(zeroblob(1000000)), '00', 'Grüße ' || printf('%093d', 0) || char(10))";
        // One line of 38 MB inside an RTF group.
        const QString oneLine = "'{\\rtf1\\ansi ' || replace(hex(zeroblob(19000000)), '00', 'ab') || '}'";
        QTest::newRow("100 MB text, raw") << lines << 1 << QString("Grüße 000");
        QTest::newRow("100 MB text, not RTF") << lines << 0 << QString("Gr");
        QTest::newRow("5 MB of one-letter lines, raw")
            << "replace(hex(zeroblob(2600000)), '00', 'x' || char(10))" << 1 << QString("x\nx\n");
        QTest::newRow("38 MB one-line RTF, raw") << oneLine << 1 << QString("{\\rtf1\\ansi abab");
        QTest::newRow("38 MB one-line RTF, as RTF") << oneLine << 0 << QString("abab");
        // Eight pictures of 4000 x 4000 pixels, 61 MiB each when decoded whole.
        QImage big(4000, 4000, QImage::Format_RGB32);
        big.fill(qRgb(30, 160, 30));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        big.save(&buffer, "JPEG");
        const QByteArray picture = "{\\pict\\jpegblip " + jpeg.toHex() + "}";
        QTest::newRow("RTF with eight large pictures, as RTF")
            << "'{\\rtf1 pictures " + QString::fromLatin1(picture.repeated(8)) + "}'" << 0 << QString("pictures");
    }
    void largeTextShowsInBoundedMemory() {
        QFETCH(QString, value);
        QFETCH(int, rawText);
        QFETCH(QString, starts);
        const QString file = dir_.filePath(QString("large-%1.db").arg(QTest::currentDataTag()).replace(' ', '-'));
        QString why;
        QVERIFY2(test_db::SqliteExec(file,
                                     "CREATE TABLE t (id INTEGER PRIMARY KEY, note TEXT);"
                                     "INSERT INTO t (note) VALUES ('small'), (" +
                                         value + ");",
                                     &why),
                 qPrintable(why));
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file, "main", "t", "note", Text);
        viewer.window.Options().rawText = rawText;
        viewer.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer.window));
        QCOMPARE(viewer.Text(), QString("small"));
        QCoreApplication::processEvents();

        if (!ResetPeak()) QSKIP("this kernel cannot reset the peak resident size");
        const qint64 before = StatusKiB("VmRSS:");
        QTest::mouseClick(FindControl<QWidget>(&viewer.window, viewer_ids::Next), Qt::LeftButton);
        // Laid out whole and painted at its end, as a user who scrolls through it sees it.
        QTextEdit* text = viewer.TextViewer();
        QVERIFY(text->document()->size().height() > 0);
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
        text->horizontalScrollBar()->setValue(text->horizontalScrollBar()->maximum());
        text->viewport()->repaint();
        QCoreApplication::processEvents();
        const qint64 peak = StatusKiB("VmHWM:");
        const qint64 grown = (peak - before) * 1024;
        qInfo("%s: %lld MiB over the %lld MiB resident before", QTest::currentDataTag(), grown / kMiB, before / 1024);
#ifndef __SANITIZE_ADDRESS__
        // AddressSanitizer's quarantine keeps freed memory resident, so the figure means nothing there.
        QVERIFY2(grown < 64 * kMiB, qPrintable(QString("%1 MiB to show the record").arg(grown / kMiB)));
#endif

        QCOMPARE(viewer.Status(), QString("text too long - only the first part is shown"));
        const QString shown = viewer.Text();
        QVERIFY2(shown.startsWith(starts), qPrintable(shown.left(40)));
        // Long lines are cut into lines a layout can take.
        int longest = 0;
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
            longest = std::max(longest, block.length());
        QVERIFY2(longest <= 10000, qPrintable(QString("a line of %1 characters").arg(longest)));
        QCOMPARE(driver.boxes, QStringList());
    }
};

QTEST_MAIN(TextMemoryTest)
#include "test_text_memory.moc"
