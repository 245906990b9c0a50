// What showing a picture costs: a few bytes that claim a huge picture, and large real pictures, each
// shown by the media player as the viewer shows a record, must not take 64 MiB of memory. The
// peak resident size of this process is what is measured, from just before the render to just
// after it.

#include "media/image/PictureLimits.h"
#include "media/player/MediaPlayer.h"
#include "tests/support/ProcessUsage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>
#include <malloc.h>

namespace {

constexpr qint64 kShowingBudgetKiB = 64 * 1024;

QByteArray Le16(int v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char((v >> 8) & 0xFF)); }
QByteArray Be16(int v) { return QByteArray(1, char((v >> 8) & 0xFF)) + QByteArray(1, char(v & 0xFF)); }
QByteArray Le32(qint64 v) { return Le16(int(v & 0xFFFF)) + Le16(int((v >> 16) & 0xFFFF)); }
QByteArray Be32(quint32 v) { return Be16(int(v >> 16)) + Be16(int(v & 0xFFFF)); }

quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A picture with detail everywhere, so that no reader or encoder takes a short cut.
QImage Detailed(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = qRgba((x * 7) & 0xFF, (y * 5) & 0xFF, ((x ^ y) * 3) & 0xFF, 255 - (x & 0x3F));
    }
    return image;
}

QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

// A small real JPEG whose frame header claims width x height: the scan data runs out after the
// first few blocks, and the reader fills the rest.
QByteArray ForgedJpeg(int width, int height) {
    QByteArray jpeg = Encoded(Detailed(8, 8, QImage::Format_RGB32), "jpeg");
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0) return {};
    jpeg.replace(sof + 5, 4, Be16(height) + Be16(width));
    return jpeg;
}

QByteArray ForgedPng(int width, int height) {
    QByteArray png = Encoded(Detailed(1, 1, QImage::Format_ARGB32), "png");
    const QByteArray ihdr = "IHDR" + Be32(quint32(width)) + Be32(quint32(height)) + png.mid(24, 5);
    png.replace(12, 21, ihdr + Be32(Crc32(ihdr)));
    return png;
}

QByteArray ForgedBmp(int width, int height) {
    QByteArray bmp = Encoded(Detailed(1, 1, QImage::Format_RGB32), "bmp");
    bmp.replace(18, 8, Le32(width) + Le32(height));
    return bmp;
}

// A logical screen of width x height with one 1 x 1 frame (two with animated): the reader composes
// every frame at the screen's size.
QByteArray ForgedGif(int width, int height, bool animated) {
    QByteArray gif =
        "GIF89a" + Le16(width) + Le16(height) + QByteArray("\x80\x00\x00", 3) + QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6);
    const QByteArray control("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
    const QByteArray frame =
        QByteArray(",", 1) + Le16(0) + Le16(0) + Le16(1) + Le16(1) + QByteArray("\x00\x02\x02\x44\x01\x00", 6);
    gif += control + frame;
    if (animated) gif += control + frame;
    return gif + ";";
}

// Run-length TGA of true colour: one packet per 128 pixels, so width x height over a few MiB.
QByteArray RunLengthTga(int width, int height) {
    QByteArray tga = QByteArray("\x00\x00\x0A\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12) + Le16(width) + Le16(height) +
                     QByteArray("\x18\x20", 2);
    const qint64 packets = qint64(width) * height / 128;
    QByteArray data(packets * 4, Qt::Uninitialized);
    for (qint64 i = 0; i < packets; ++i) {
        char* p = data.data() + i * 4;
        p[0] = char(0xFF);
        p[1] = char(i & 0xFF);
        p[2] = char((i >> 8) & 0xFF);
        p[3] = char((i >> 16) & 0xFF);
    }
    return tga + data;
}

// Uncompressed 24-bit TGA, 72 MiB for 6000 x 4000: the file itself is larger than the budget.
QByteArray RawTga(int width, int height) {
    QByteArray tga = QByteArray("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12) + Le16(width) + Le16(height) +
                     QByteArray("\x18\x00", 2);
    QByteArray data(qint64(width) * height * 3, Qt::Uninitialized);
    for (qint64 i = 0; i < data.size(); ++i) data[i] = char((i * 13) >> 4);
    return tga + data;
}

}  // namespace

class PictureMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        GError* error = nullptr;
        QVERIFY2(gst_init_check(nullptr, nullptr, &error), error ? error->message : "");
        QVERIFY(folder_.isValid());
        QVERIFY2(ProcessUsage::ResetPeak(), "the kernel cannot restart the peak resident size");
    }

    void showingTakesLessThan64MiB_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QSize>("size");  // of the shown picture, when shown

        // 16384 x 16384 at 32 bits is a full GiB, and each of these asks for it.
        QTest::newRow("JPEG claiming 16384 x 16384") << "claim.jpg" << ForgedJpeg(16384, 16384) << true << QSize(420, 420);
        QTest::newRow("PNG claiming 16384 x 16384") << "claim.png" << ForgedPng(16384, 16384) << false << QSize();
        QTest::newRow("BMP claiming 16384 x 16384") << "claim.bmp" << ForgedBmp(16384, 16384) << false << QSize();
        QTest::newRow("GIF claiming 16384 x 16384") << "claim.gif" << ForgedGif(16384, 16384, false) << false << QSize();
        QTest::newRow("animated GIF claiming 16384 x 16384")
            << "claim-animated.gif" << ForgedGif(16384, 16384, true) << false << QSize();
        QTest::newRow("TGA run-length 16384 x 16384") << "runs.tga" << RunLengthTga(16384, 16384) << true << QSize(420, 420);
        QTest::newRow("TGA run-length 32768 x 1024") << "wide.tga" << RunLengthTga(32768, 1024) << true << QSize(8192, 256);
        // Real pictures: a photograph far larger than the display, and the largest a whole decode may take.
        QTest::newRow("JPEG 6000 x 4000") << "photo.jpg" << Encoded(Detailed(6000, 4000, QImage::Format_RGB32), "jpeg") << true
                                          << QSize(585, 390);
        QTest::newRow("TGA 6000 x 4000 uncompressed") << "photo.tga" << RawTga(6000, 4000) << true << QSize(585, 390);
        QTest::newRow("PNG 3200 x 3200") << "large.png" << Encoded(Detailed(3200, 3200, QImage::Format_ARGB32), "png") << true
                                         << QSize(420, 420);
    }
    void showingTakesLessThan64MiB() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, shown);
        QFETCH(QSize, size);
        QVERIFY(!content.isEmpty());
        const QString path = folder_.filePath(name);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }
        content = QByteArray();

        MediaPlayer player;
        QVERIFY(player.ResetGraph(true));
        // What earlier rows freed goes back first: a render must not hide in memory already resident.
        malloc_trim(0);
        QVERIFY(ProcessUsage::ResetPeak());
        const ProcessUsage before = ProcessUsage::Now();
        QString why;
        const RenderResult result = player.RenderFile(path, &why);
        const QImage frame = player.CurrentFrame();
        const ProcessUsage after = ProcessUsage::Now();
        const qint64 grewKiB = after.peakRssKiB - before.rssKiB;
        qInfo("%s: %lld KiB more at the peak", qPrintable(name), grewKiB);
        QVERIFY2(grewKiB < kShowingBudgetKiB,
                 qPrintable(QStringLiteral("showing took %1 MiB (%2)").arg(grewKiB / 1024).arg(why)));
        if (shown) {
            QVERIFY2(result == RenderResult::Rendered, qPrintable(why));
            QCOMPARE(frame.size(), size);
        } else {
            QVERIFY(result != RenderResult::Rendered);
            QCOMPARE(why, QStringLiteral("The picture is too large (16384 x 16384)"));
        }
    }

private:
    QTemporaryDir folder_;
};

QTEST_MAIN(PictureMemoryTest)
#include "test_picture_memory.moc"
