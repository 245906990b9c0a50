#include "skin/SkinArtwork.h"

#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

namespace skin_artwork {
namespace {

const QByteArray kKeyGroup = QByteArrayLiteral("id=\"key\"");

QImage RenderArt(const QByteArray& svg, QSize pixels) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return QImage();
    QImage art(pixels, QImage::Format_RGB32);
    art.fill(Qt::white);
    QPainter painter(&art);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    return art;
}

// Coverage of the key group alone, antialiased, in the alpha channel.
QImage RenderKeyCoverage(const QByteArray& svg, QSize pixels) {
    QImage coverage(pixels, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || !renderer.elementExists(QStringLiteral("key"))) return coverage;
    QPainter painter(&coverage);
    // The key group is drawn where it stands in the source, scaled as the whole source is.
    const QRectF viewBox = renderer.viewBoxF();
    painter.scale(pixels.width() / viewBox.width(), pixels.height() / viewBox.height());
    painter.translate(-viewBox.topLeft());
    const QString key = QStringLiteral("key");
    renderer.render(&painter, key, renderer.transformForElement(key).mapRect(renderer.boundsOnElement(key)));
    return coverage;
}

}  // namespace

QImage Render(const QByteArray& svg, QSize size, qreal ratio) {
    if (size.isEmpty() || ratio <= 0) return QImage();
    const QSize pixels(int(std::lround(size.width() * ratio)), int(std::lround(size.height() * ratio)));
    // The artwork as it lies under the key, then the key laid over it with hard edges.
    QByteArray unkeyed = svg;
    unkeyed.replace(kKeyGroup, kKeyGroup + " display=\"none\"");
    QImage art = RenderArt(unkeyed, pixels);
    if (art.isNull()) return QImage();
    // The key is decided in the bitmap's own pixels, whatever the ratio: the window's region is
    // made in those pixels, so a finer key edge would leave key-coloured device pixels inside it.
    const QImage coverage = RenderKeyCoverage(svg, size);
    for (int y = 0; y < pixels.height(); ++y) {
        const int sourceY = std::min(int(y / ratio), size.height() - 1);
        const QRgb* cover = reinterpret_cast<const QRgb*>(coverage.constScanLine(sourceY));
        QRgb* line = reinterpret_cast<QRgb*>(art.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if (qAlpha(cover[std::min(int(x / ratio), size.width() - 1)]) >= 128) line[x] = kKeyColour;
    }
    return art.convertToFormat(QImage::Format_RGB888);
}

}  // namespace skin_artwork
