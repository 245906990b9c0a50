#include "media/image/StillPicture.h"

#include "media/image/HeifPicture.h"
#include "media/image/PdfPage.h"
#include "media/image/PictureLimits.h"
#include "media/image/PictureScaler.h"
#include "media/image/TgaDecoder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace {

enum class PictureKind { Unknown, Jpeg, Bmp, Gif, Png, Tga, Webp, Tiff, Icon, Svg, Heif, Pdf };

// Enough for every signature below and for the 18-byte TGA header.
constexpr qint64 kHeadSize = 32;

PictureKind KindFromContent(const QByteArray& head) {
    if (head.startsWith("\xFF\xD8\xFF")) return PictureKind::Jpeg;
    if (head.startsWith("BM")) return PictureKind::Bmp;
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return PictureKind::Gif;
    if (head.startsWith("\x89PNG\r\n\x1A\n")) return PictureKind::Png;
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") return PictureKind::Webp;
    if (head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4))) return PictureKind::Tiff;
    if (LooksLikeTgaHeader(head)) return PictureKind::Tga;
    return PictureKind::Unknown;
}

PictureKind KindFromName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpe"))
        return PictureKind::Jpeg;
    if (suffix == QLatin1String("bmp")) return PictureKind::Bmp;
    if (suffix == QLatin1String("gif")) return PictureKind::Gif;
    if (suffix == QLatin1String("png")) return PictureKind::Png;
    if (suffix == QLatin1String("tga")) return PictureKind::Tga;
    if (suffix == QLatin1String("webp")) return PictureKind::Webp;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff")) return PictureKind::Tiff;
    // Icons and SVG have no signature a few bytes can tell: their name decides.
    if (suffix == QLatin1String("ico") || suffix == QLatin1String("cur")) return PictureKind::Icon;
    if (suffix == QLatin1String("svg")) return PictureKind::Svg;
    if (suffix == QLatin1String("heic") || suffix == QLatin1String("heif") || suffix == QLatin1String("avif"))
        return PictureKind::Heif;
    if (suffix == QLatin1String("pdf")) return PictureKind::Pdf;
    return PictureKind::Unknown;
}

QByteArray ReaderFormat(PictureKind kind) {
    switch (kind) {
    case PictureKind::Jpeg: return QByteArrayLiteral("jpeg");
    case PictureKind::Bmp: return QByteArrayLiteral("bmp");
    case PictureKind::Gif: return QByteArrayLiteral("gif");
    case PictureKind::Png: return QByteArrayLiteral("png");
    case PictureKind::Webp: return QByteArrayLiteral("webp");
    case PictureKind::Tiff: return QByteArrayLiteral("tiff");
    case PictureKind::Icon: return QByteArrayLiteral("ico");
    case PictureKind::Svg: return QByteArrayLiteral("svg");
    default: return QByteArray();
    }
}

void Tell(QString* why, const QString& text) {
    if (why) *why = text;
}

QString TooLarge(QSize size) { return QStringLiteral("The picture is too large (%1 x %2)").arg(size.width()).arg(size.height()); }

// What the reader's whole picture takes: its own format's depth, and at least 32 bits, since some
// readers (GIF) compose into a 32-bit picture whatever they announce.
qint64 WholeDecodeBytes(QSize size, QImage::Format format) {
    const int depth = format == QImage::Format_Invalid ? 32 : std::max(32, int(QImage::toPixelFormat(format).bitsPerPixel()));
    return qint64(size.width()) * size.height() * (depth / 8);
}

}  // namespace

QImage LoadStillPicture(const QString& path, QSize shownSize, QString* why, bool* unsupported) {
    if (unsupported) *unsupported = false;
    Tell(why, QString());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Tell(why, QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
        return QImage();
    }
    const PictureKind byContent = KindFromContent(file.peek(kHeadSize));
    if (byContent == PictureKind::Tga || (byContent == PictureKind::Unknown && KindFromName(path) == PictureKind::Tga)) {
        TgaFault fault = TgaFault::None;
        // Read a window at a time: a large file is never held whole.
        QImage image = DecodeTga(file, file.size(), TgaOptions{shownSize}, why, &fault);
        if (image.isNull() && file.error() != QFileDevice::NoError) {
            Tell(why, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
            return QImage();
        }
        if (unsupported) *unsupported = fault == TgaFault::Unsupported;
        return image;
    }
    file.close();
    if (byContent == PictureKind::Unknown && KindFromName(path) == PictureKind::Heif)
        return LoadHeifPicture(path, shownSize, why, unsupported);
    if (byContent == PictureKind::Unknown && KindFromName(path) == PictureKind::Pdf)
        return LoadPdfFirstPage(path, shownSize, why, unsupported);

    // Name the format when the content told it, so a misleading extension cannot pick the wrong reader;
    // otherwise let Qt try the extension and then the content.
    QImageReader reader(path, ReaderFormat(byContent));
    // The picture's announced size decides, before anything is allocated. Qt's own allocation limit
    // is set to ours, so one limit holds for every format (PictureLimits.h).
    reader.setAllocationLimit(static_cast<int>(MaxPicturePixels * 4 / (1024 * 1024)));
    // Qt's GIF reader tells the first frame's size but composes every frame on the whole screen.
    QSize announced = reader.size();
    if (byContent == PictureKind::Gif || reader.format() == "gif") announced = announced.expandedTo(GifScreenSize(path));
    if (announced.isValid() && !PictureFitsLimits(announced.width(), announced.height())) {
        Tell(why, TooLarge(announced));
        return QImage();
    }
    // A picture whose size cannot be told beforehand cannot be bounded beforehand either.
    if (!announced.isValid() && !shownSize.isEmpty()) {
        const QString error = reader.errorString();
        Tell(why, error.isEmpty() ? QStringLiteral("The size of the picture cannot be read") : error);
        if (unsupported) *unsupported = reader.error() == QImageReader::UnsupportedFormatError;
        return QImage();
    }
    // Shown smaller than stored: the JPEG reader decodes at the smaller size itself (from the DCT
    // coefficients, scaling row by row), the others only whole, which is affordable up to a bound.
    const QSize shown = ShownPictureSize(announced, shownSize);
    const bool scaledRead = shown != announced && reader.format() == "jpeg";
    if (scaledRead)
        reader.setScaledSize(shown);
    else if (shown != announced && WholeDecodeBytes(announced, reader.imageFormat()) > MaxWholeDecodeBytes) {
        Tell(why, TooLarge(announced));
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull()) {
        Tell(why, reader.errorString());
        if (unsupported) *unsupported = reader.error() == QImageReader::UnsupportedFormatError;
        return image;
    }
    return scaledRead ? image : PictureScaler::Scaled(image, ShownPictureSize(image.size(), shownSize));
}

bool IsStillPictureFile(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && KindFromContent(file.read(kHeadSize)) != PictureKind::Unknown) return true;
    return KindFromName(path) != PictureKind::Unknown;
}

QSize GifScreenSize(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QSize();
    const QByteArray head = file.read(10);
    if (head.size() < 10 || KindFromContent(head) != PictureKind::Gif) return QSize();
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    return QSize(p[6] | (p[7] << 8), p[8] | (p[9] << 8));
}

bool IsAnimatedGif(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || KindFromContent(file.read(kHeadSize)) != PictureKind::Gif) return false;
    file.close();
    QImageReader reader(path, "gif");
    return reader.imageCount() > 1;
}
