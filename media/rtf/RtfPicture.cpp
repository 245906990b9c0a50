#include "media/rtf/RtfPicture.h"

#include "media/rtf/RtfState.h"
#include "media/rtf/RtfTokenizer.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <memory>

namespace rtf {
namespace {

// Beyond this a picture's side is damage, not layout.
constexpr double MaxImageSide = 8192;  // pixels
// The pixels of all pictures of a document together, 16 MiB at four bytes each, and the fewest a
// picture is decoded with before the document is taken as full.
constexpr qint64 MaxPicturePixels = qint64(4) << 20;
constexpr qint64 MinPicturePixels = 64 * 64;

}  // namespace

void PictureData::AddHexDigit(char16_t c) {
    const int value = HexValue(c);
    if (value < 0) return;
    if (pendingNibble < 0) {
        pendingNibble = value;
    } else {
        data.append(char(pendingNibble * 16 + value));
        pendingNibble = -1;
    }
}

void PictureData::AddBytes(QStringView bytes) {
    data.reserve(data.size() + bytes.size());
    for (const QChar c : bytes) data.append(char(c.unicode() & 0xFF));
}

// JPEG decodes at its size halved up to three times (the smallest such size no smaller than asked
// for) and is then scaled; other formats decode whole.
std::optional<QImage> PictureBudget::Decode(QImageReader& reader, QSize full, QSizeF shown) {
    const qint64 left = MaxPicturePixels - used_;
    if (left < MinPicturePixels) return std::nullopt;
    const bool halves = reader.format().toLower() == "jpeg";
    auto pixels = [](QSize size) { return qint64(size.width()) * size.height(); };
    // The size the decoder makes for a size asked for, and how often it halved the picture for it.
    auto decodedAt = [&](QSize size, int* halved = nullptr) {
        QSize decoded = full;
        int k = 0;
        for (; halves && k < 3 && decoded.width() / 2 >= size.width() && decoded.height() / 2 >= size.height(); ++k)
            decoded = QSize(decoded.width() / 2, decoded.height() / 2);
        if (halved != nullptr) *halved = k;
        return decoded;
    };
    QSize size(std::clamp(int(std::ceil(shown.width())), 1, full.width()),
               std::clamp(int(std::ceil(shown.height())), 1, full.height()));
    // The decoded picture and the one scaled from it are held at once.
    while (pixels(decodedAt(size)) + pixels(size) > left) {
        int halved = 0;
        const QSize decoded = decodedAt(size, &halved);
        if (!halves || halved == 3 || decoded.width() < 2 || decoded.height() < 2) return std::nullopt;
        // The next smaller size the decoder makes itself.
        size = size.boundedTo(QSize(decoded.width() / 2, decoded.height() / 2));
        if (pixels(size) * 2 > left) {
            // Scaled after all: the budget left is smaller than the next size the decoder makes.
            const double scale = std::sqrt(double(left) / 2 / double(pixels(size)));
            size = QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale)));
        }
    }
    if (size != full) reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull()) return QImage();
    if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    used_ += pixels(image.size());
    return image;
}

ShownPicture DecodePicture(PictureData& picture, PictureBudget& budget) {
    ShownPicture shown;
    if (picture.kind != PictureData::Png && picture.kind != PictureData::Jpeg) return shown;
    QBuffer buffer(&picture.data);
    auto reader = std::make_unique<QImageReader>(&buffer, picture.kind == PictureData::Png ? "PNG" : "JPEG");
    if (!reader->canRead()) {  // the writer may have named the wrong kind
        buffer.seek(0);
        reader = std::make_unique<QImageReader>(&buffer);
    }
    const QSize full = reader->size();
    if (!reader->canRead() || full.isEmpty()) return shown;

    double width = picture.goalWidth > 0 ? picture.goalWidth / TwipsPerPixel : full.width();
    double height = picture.goalHeight > 0 ? picture.goalHeight / TwipsPerPixel : full.height();
    width = std::clamp(width * picture.scaleX / 100.0, 1.0, MaxImageSide);
    height = std::clamp(height * picture.scaleY / 100.0, 1.0, MaxImageSide);

    std::optional<QImage> decoded = budget.Decode(*reader, full, QSizeF(width, height));
    if (!decoded) {
        shown.status = ShownPicture::NoRoom;
        return shown;
    }
    if (decoded->isNull()) return shown;
    shown.status = ShownPicture::Ready;
    shown.image = std::move(*decoded);
    shown.size = QSizeF(width, height);
    return shown;
}

}  // namespace rtf
