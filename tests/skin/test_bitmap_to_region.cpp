// The window region of a skin bitmap, checked against a plain per-pixel model: a pixel belongs to
// the region when any of its components lies outside the key's tolerance window. Equality is
// tested as an empty exclusive-or, so a single pixel too many or too few fails.
#include "skin/BitmapToRegion.h"

#include <QImage>
#include <QTest>
#include <cstdint>
#include <cstdlib>

namespace {

// The model: the tolerance windows written out once more, from the rule's own words.
bool ModelMatches(QRgb pixel, std::uint32_t key) {
    const int keyParts[3] = {int(key & 0xFF), int((key >> 8) & 0xFF), int((key >> 16) & 0xFF)};
    const int parts[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    for (int i = 0; i < 3; ++i) {
        int low = keyParts[i] - 17, high = keyParts[i] + 17;
        if (key == 0x000000) low = 0, high = 16;
        if (key == 0xFFFFFF) low = 239, high = 255;
        if (parts[i] < low || parts[i] > high) return false;
    }
    return true;
}

QRegion ModelRegion(const QImage& image, std::uint32_t key) {
    QRegion region;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!ModelMatches(image.pixel(x, y), key)) region += QRect(x, y, 1, 1);
    return region;
}

QImage Filled(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// 0x00BBGGRR from components.
constexpr std::uint32_t Key(int red, int green, int blue) { return std::uint32_t(red | (green << 8) | (blue << 16)); }

}  // namespace

class BitmapToRegionTest : public QObject {
    Q_OBJECT

    static void CheckAgainstModel(const QImage& image, std::uint32_t key) {
        const std::optional<QRegion> region = BitmapToRegion(image, key);
        QVERIFY(region.has_value());
        const QRegion difference = region->xored(ModelRegion(image, key));
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1 pixels differ, first at (%2, %3)")
                                                      .arg(difference.rectCount())
                                                      .arg(difference.boundingRect().x())
                                                      .arg(difference.boundingRect().y())));
    }

private slots:
    void noBitmapGivesNoRegion() { QVERIFY(!BitmapToRegion(QImage(), 0x00FF00).has_value()); }

    void noKeyPixelGivesTheWholeRectangle() {
        const std::optional<QRegion> region = BitmapToRegion(Filled(31, 17, qRgb(255, 255, 255)), 0x00FF00);
        QVERIFY(region.has_value());
        QVERIFY(region->xored(QRegion(0, 0, 31, 17)).isEmpty());
    }

    void onlyKeyPixelsGiveAnEmptyRegion() {
        const std::optional<QRegion> region = BitmapToRegion(Filled(31, 17, qRgb(0, 255, 0)), 0x00FF00);
        QVERIFY(region.has_value());
        QVERIFY(region->isEmpty());
    }

    // A one-pixel image per case: in the region exactly when the pixel does not match.
    void toleranceBoundaries_data() {
        QTest::addColumn<uint>("key");
        QTest::addColumn<QRgb>("pixel");
        QTest::addColumn<bool>("matches");
        QTest::newRow("green key, at the window") << uint(0x00FF00) << qRgb(17, 238, 17) << true;
        QTest::newRow("green key, red one above") << uint(0x00FF00) << qRgb(18, 238, 17) << false;
        QTest::newRow("green key, green one below") << uint(0x00FF00) << qRgb(17, 237, 17) << false;
        QTest::newRow("green key, blue one above") << uint(0x00FF00) << qRgb(17, 238, 18) << false;
        QTest::newRow("green key, exact") << uint(0x00FF00) << qRgb(0, 255, 0) << true;
        QTest::newRow("black key, 16") << uint(0x000000) << qRgb(16, 16, 16) << true;
        QTest::newRow("black key, 17") << uint(0x000000) << qRgb(0, 17, 0) << false;
        QTest::newRow("white key, 239") << uint(0xFFFFFF) << qRgb(239, 239, 239) << true;
        QTest::newRow("white key, 238") << uint(0xFFFFFF) << qRgb(255, 255, 238) << false;
        QTest::newRow("grey key, c-17") << uint(Key(128, 128, 128)) << qRgb(111, 111, 111) << true;
        QTest::newRow("grey key, c+17") << uint(Key(128, 128, 128)) << qRgb(145, 145, 145) << true;
        QTest::newRow("grey key, c-18") << uint(Key(128, 128, 128)) << qRgb(110, 128, 128) << false;
        QTest::newRow("grey key, c+18") << uint(Key(128, 128, 128)) << qRgb(128, 128, 146) << false;
        QTest::newRow("clipped at 0") << uint(Key(10, 128, 128)) << qRgb(0, 128, 128) << true;
        QTest::newRow("clipped at 0, c+18") << uint(Key(10, 128, 128)) << qRgb(28, 128, 128) << false;
        QTest::newRow("clipped at 255") << uint(Key(128, 128, 245)) << qRgb(128, 128, 255) << true;
        QTest::newRow("clipped at 255, c-18") << uint(Key(128, 128, 245)) << qRgb(128, 128, 227) << false;
        QTest::newRow("magenta key, red byte low") << uint(0xFF00FF) << qRgb(255, 0, 255) << true;
        QTest::newRow("key bytes are BGR") << uint(Key(0, 0, 255)) << qRgb(255, 0, 0) << false;
    }
    void toleranceBoundaries() {
        QFETCH(uint, key);
        QFETCH(QRgb, pixel);
        QFETCH(bool, matches);
        const std::optional<QRegion> region = BitmapToRegion(Filled(1, 1, pixel), key);
        QVERIFY(region.has_value());
        QCOMPARE(region->isEmpty(), matches);
        QCOMPARE(ModelMatches(pixel, key), matches);
    }

    // Key runs at the start, in the middle and up to the right edge of rows, and rows all key.
    void runsReachingTheEdge() {
        QImage image = Filled(12, 6, qRgb(255, 255, 255));
        const QRgb key = qRgb(0, 255, 0);
        for (int x = 7; x < 12; ++x) image.setPixel(x, 0, key);  // up to the edge
        for (int x = 0; x < 3; ++x) image.setPixel(x, 1, key);   // from the edge
        image.setPixel(11, 2, key);                              // the last pixel alone
        for (int x = 0; x < 12; ++x) image.setPixel(x, 3, key);  // the whole row
        image.setPixel(4, 4, key);
        image.setPixel(6, 4, key);  // two runs one pixel apart
        CheckAgainstModel(image, 0x00FF00);
        const QRegion region = *BitmapToRegion(image, 0x00FF00);
        QVERIFY(!region.contains(QPoint(11, 0)));
        QVERIFY(region.contains(QPoint(6, 0)));
        QVERIFY(!region.intersects(QRect(0, 3, 12, 1)));
        QVERIFY(region.contains(QPoint(5, 4)));
    }

    // A checkerboard of 200 x 100 has 10000 key runs: more than three batches' worth.
    void manyRunsAsOneBatch() {
        QImage image = Filled(200, 100, qRgb(250, 250, 250));
        for (int y = 0; y < image.height(); ++y)
            for (int x = (y % 2); x < image.width(); x += 2) image.setPixel(x, y, qRgb(5, 250, 10));
        CheckAgainstModel(image, 0x00FF00);
        QCOMPARE(BitmapToRegion(image, 0x00FF00)->rectCount() > 3000, true);
    }

    // Noise around the key's tolerance bounds, in several source formats (any format is read).
    void randomPixelsInEveryFormat_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("RGB888") << int(QImage::Format_RGB888);
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::newRow("RGB16") << int(QImage::Format_RGB16);
    }
    void randomPixelsInEveryFormat() {
        QFETCH(int, format);
        std::srand(1234);
        QImage image(97, 53, QImage::Format_RGB32);
        const auto near = [](int centre) { return std::clamp(centre - 24 + std::rand() % 49, 0, 255); };
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(near(0), near(255), near(0)));
        const QImage converted = image.convertToFormat(QImage::Format(format));
        CheckAgainstModel(converted, 0x00FF00);
        CheckAgainstModel(converted, Key(20, 230, 30));
    }

    // The input bitmap is only read.
    void bitmapIsLeftAsItWas() {
        QImage image = Filled(5, 5, qRgb(0, 255, 0));
        image.setPixel(2, 2, qRgb(1, 2, 3));
        const QImage before = image.copy();
        BitmapToRegion(image, 0x00FF00);
        QCOMPARE(image, before);
    }
};

QTEST_GUILESS_MAIN(BitmapToRegionTest)
#include "test_bitmap_to_region.moc"
