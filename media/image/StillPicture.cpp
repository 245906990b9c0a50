#include "media/image/StillPicture.h"

#include "media/image/HeifPicture.h"
#include "media/image/PdfPage.h"
#include "media/image/PictureLimits.h"
#include "media/image/TgaDecoder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

enum class PictureKind { Unknown, Jpeg, Bmp, Gif, Png, Tga, Webp, Tiff, Icon, Svg, Heif, Pdf };

// Enough for every signature below and for the 18-byte TGA header.
constexpr qint64 kHeadSize = 32;

PictureKind KindFromContent(const QByteArray& head)
{
    if (head.startsWith("\xFF\xD8\xFF"))
        return PictureKind::Jpeg;
    if (head.startsWith("BM"))
        return PictureKind::Bmp;
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return PictureKind::Gif;
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return PictureKind::Png;
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return PictureKind::Webp;
    if (head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4)))
        return PictureKind::Tiff;
    if (LooksLikeTgaHeader(head))
        return PictureKind::Tga;
    return PictureKind::Unknown;
}

PictureKind KindFromName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpe"))
        return PictureKind::Jpeg;
    if (suffix == QLatin1String("bmp"))
        return PictureKind::Bmp;
    if (suffix == QLatin1String("gif"))
        return PictureKind::Gif;
    if (suffix == QLatin1String("png"))
        return PictureKind::Png;
    if (suffix == QLatin1String("tga"))
        return PictureKind::Tga;
    if (suffix == QLatin1String("webp"))
        return PictureKind::Webp;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return PictureKind::Tiff;
    // Icons and SVG have no signature a few bytes can tell: their name decides.
    if (suffix == QLatin1String("ico") || suffix == QLatin1String("cur"))
        return PictureKind::Icon;
    if (suffix == QLatin1String("svg"))
        return PictureKind::Svg;
    if (suffix == QLatin1String("heic") || suffix == QLatin1String("heif") || suffix == QLatin1String("avif"))
        return PictureKind::Heif;
    if (suffix == QLatin1String("pdf"))
        return PictureKind::Pdf;
    return PictureKind::Unknown;
}

QByteArray ReaderFormat(PictureKind kind)
{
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

void Tell(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace

QImage LoadStillPicture(const QString& path, QString* why, bool* unsupported)
{
    if (unsupported)
        *unsupported = false;
    Tell(why, QString());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Tell(why, QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
        return QImage();
    }
    const PictureKind byContent = KindFromContent(file.peek(kHeadSize));
    if (byContent == PictureKind::Tga || (byContent == PictureKind::Unknown && KindFromName(path) == PictureKind::Tga)) {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            Tell(why, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
            return QImage();
        }
        TgaFault fault = TgaFault::None;
        QImage image = DecodeTga(bytes, why, &fault);
        if (unsupported)
            *unsupported = fault == TgaFault::Unsupported;
        return image;
    }
    file.close();
    if (byContent == PictureKind::Unknown && KindFromName(path) == PictureKind::Heif)
        return LoadHeifPicture(path, why, unsupported);
    if (byContent == PictureKind::Unknown && KindFromName(path) == PictureKind::Pdf)
        return LoadPdfFirstPage(path, why, unsupported);

    // Name the format when the content told it, so a misleading extension cannot pick the wrong reader;
    // otherwise let Qt try the extension and then the content.
    QImageReader reader(path, ReaderFormat(byContent));
    // The picture's announced size decides, before anything is allocated. Qt's own allocation limit
    // is set to ours, so one limit holds for every format (PictureLimits.h).
    reader.setAllocationLimit(static_cast<int>(MaxPicturePixels * 4 / (1024 * 1024)));
    const QSize announced = reader.size();
    if (announced.isValid() && !PictureFitsLimits(announced.width(), announced.height())) {
        Tell(why, QStringLiteral("The picture is too large (%1 x %2)").arg(announced.width()).arg(announced.height()));
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull()) {
        Tell(why, reader.errorString());
        if (unsupported)
            *unsupported = reader.error() == QImageReader::UnsupportedFormatError;
    }
    return image;
}

bool IsStillPictureFile(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && KindFromContent(file.read(kHeadSize)) != PictureKind::Unknown)
        return true;
    return KindFromName(path) != PictureKind::Unknown;
}

bool IsAnimatedGif(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || KindFromContent(file.read(kHeadSize)) != PictureKind::Gif)
        return false;
    file.close();
    QImageReader reader(path, "gif");
    return reader.imageCount() > 1;
}
