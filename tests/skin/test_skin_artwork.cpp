// The skin bitmaps the program is built with: ids, pixel sizes and depth; keyed pixels pure key
// colour; the faces' transparency colours; the shapes the key cuts; and the same artwork rendered
// crisp at a device pixel ratio above 1.
#include "skin/BitmapToRegion.h"
#include "skin/SkinBitmaps.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

namespace {

struct SkinBitmapSize {
    int id;
    QSize size;
};

const SkinBitmapSize kBitmaps[] = {
    {174, {554, 557}}, {164, {311, 389}}, {175, {386, 293}}, {168, {311, 389}}, {176, {532, 74}},
    {158, {92, 62}},   {159, {92, 62}},   {160, {17, 17}},   {161, {17, 17}},
};

bool Greenish(QRgb pixel) { return qGreen(pixel) > qRed(pixel) + 24 && qGreen(pixel) > qBlue(pixel) + 24; }

int NearSteelBlue(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (std::abs(qRed(pixel) - 0xAE) + std::abs(qGreen(pixel) - 0xC6) + std::abs(qBlue(pixel) - 0xDE) < 40) ++count;
        }
    return count;
}

bool Dark(QRgb pixel) { return qGray(pixel) < 100; }

}  // namespace

class SkinArtworkTest : public QObject {
    Q_OBJECT

private slots:
    void everyBitmapHasItsSizeAndTwentyFourBits() {
        for (const SkinBitmapSize& entry : kBitmaps) {
            const QImage bitmap = LoadSkinBitmap(entry.id);
            QVERIFY2(!bitmap.isNull(), qPrintable(QString::number(entry.id)));
            QCOMPARE(bitmap.size(), entry.size);
            QFile file(QStringLiteral(":/skin/%1.bmp").arg(entry.id));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray header = file.read(30);
            QCOMPARE(header.left(2), QByteArray("BM"));
            QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 28), quint16(24));
        }
    }

    void unknownBitmapIsNull() {
        QVERIFY(LoadSkinBitmap(999).isNull());
        QVERIFY(LoadSkinBitmap(999, 2.0).isNull());
    }

    // A half-green pixel would be neither key nor artwork: a green fringe on the window's edge.
    void keyedPixelsArePureKeyColour() {
        for (const SkinBitmapSize& entry : kBitmaps)
            for (qreal ratio : {1.0, 2.0, 1.5}) {
                const QImage bitmap = LoadSkinBitmap(entry.id, ratio).convertToFormat(QImage::Format_RGB32);
                for (int y = 0; y < bitmap.height(); ++y)
                    for (int x = 0; x < bitmap.width(); ++x) {
                        const QRgb pixel = bitmap.pixel(x, y);
                        if (Greenish(pixel))
                            QVERIFY2(pixel == qRgb(0, 255, 0), qPrintable(QStringLiteral("%1 at %2: (%3, %4) is %5")
                                                                              .arg(entry.id)
                                                                              .arg(ratio)
                                                                              .arg(x)
                                                                              .arg(y)
                                                                              .arg(pixel, 8, 16)));
                    }
            }
    }

    // The key shapes the main viewer (its visible 548 x 551 part) and the connection dialog; the
    // other windows stay whole rectangles.
    void keyCutsTheShapedWindowsOnly() {
        const QRegion viewer = *BitmapToRegion(LoadSkinBitmap(174), kWindowColourKey);
        for (QPoint corner : {QPoint(0, 0), QPoint(547, 0), QPoint(0, 550), QPoint(547, 550)}) QVERIFY(!viewer.contains(corner));
        QVERIFY(viewer.contains(QPoint(274, 275)));
        QVERIFY(viewer.contains(QPoint(274, 0)));
        QVERIFY(!viewer.contains(QPoint(550, 275)));  // beyond the window's visible width

        const QRegion connect = *BitmapToRegion(LoadSkinBitmap(175), kWindowColourKey);
        QVERIFY(!connect.contains(QPoint(0, 0)));
        QVERIFY(!connect.contains(QPoint(370, 280)));  // the cut corner
        QVERIFY(connect.contains(QPoint(300, 280)));
        QVERIFY(connect.contains(QPoint(193, 146)));

        for (int id : {164, 168, 176}) {
            const QImage bitmap = LoadSkinBitmap(id);
            QVERIFY(BitmapToRegion(bitmap, kWindowColourKey)->xored(QRegion(bitmap.rect())).isEmpty());
        }
    }

    void facesAreOpaqueAndTheHotFaceIsHighlighted() {
        const QImage rest = LoadSkinBitmap(158);
        const QImage hot = LoadSkinBitmap(159);
        for (const QImage& face : {rest, hot}) QVERIFY(BitmapToRegion(face, 0xFF00FF)->xored(QRegion(face.rect())).isEmpty());
        QVERIFY(NearSteelBlue(hot) > 2 * NearSteelBlue(rest));
        QVERIFY(NearSteelBlue(rest) > 0);
    }

    // Title faces: a dark glyph on a white surround that becomes transparent.
    void titleFacesAreDarkGlyphsOnWhite() {
        const QImage close = LoadSkinBitmap(160);
        QVERIFY(Dark(close.pixel(8, 8)));
        QVERIFY(Dark(close.pixel(5, 8)) && Dark(close.pixel(11, 8)));
        QCOMPARE(close.pixel(2, 8), qRgb(255, 255, 255));
        const QImage minimise = LoadSkinBitmap(161);
        QVERIFY(Dark(minimise.pixel(8, 11)));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 17; ++x) QCOMPARE(minimise.pixel(x, y), qRgb(255, 255, 255));
        for (const QImage& face : {close, minimise}) {
            for (QPoint corner : {QPoint(0, 0), QPoint(16, 0), QPoint(0, 16), QPoint(16, 16)})
                QCOMPARE(face.pixel(corner), qRgb(255, 255, 255));
        }
    }

    // At ratio 2 the window's region (in the bitmap's pixels) is scaled to device pixels: a device
    // pixel is key colour exactly where its bitmap pixel is outside the region, so no key colour
    // shows inside the window's shape.
    void keyAtHighRatioFollowsTheRegion() {
        for (int id : {174, 175}) {
            const QRegion region = *BitmapToRegion(LoadSkinBitmap(id), kWindowColourKey);
            const QImage sharp = LoadSkinBitmap(id, 2.0).convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < sharp.height(); ++y)
                for (int x = 0; x < sharp.width(); ++x) {
                    const bool keyed = sharp.pixel(x, y) == qRgb(0, 255, 0);
                    if (keyed == region.contains(QPoint(x / 2, y / 2)))
                        QFAIL(qPrintable(QStringLiteral("%1: device pixel (%2, %3)").arg(id).arg(x).arg(y)));
                }
        }
    }

    // At ratio 2 the source is rendered at twice the pixels and draws at the bitmap's own size.
    void highRatioRendersTheSourceAtThatRatio() {
        const QImage sharp = LoadSkinBitmap(174, 2.0);
        QCOMPARE(sharp.size(), QSize(1108, 1114));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        QCOMPARE(sharp.deviceIndependentSize(), QSizeF(554, 557));
        QCOMPARE(sharp.pixel(0, 0), qRgb(0, 255, 0));
        QCOMPARE(sharp.pixel(548, 557), LoadSkinBitmap(174).pixel(274, 278));
        QCOMPARE(LoadSkinBitmap(174, 1.0), LoadSkinBitmap(174));
    }
};

QTEST_MAIN(SkinArtworkTest)
#include "test_skin_artwork.moc"
