/*
 * Shrinks a picture by area averaging while it is read row by row. ShownPictureSize picks the
 * target size; the constructor then maps each source column to a target column, AddRow adds pixels
 * into per-column sums, and Flush divides those sums into one finished line whenever the target
 * row changes. Result flushes the last row, so it has to come after the final AddRow. Scaled
 * drives the same steps for an image already in memory.
 */
#include "media/image/PictureScaler.h"

#include "media/image/PictureLimits.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr std::size_t kSums = 7;
}  // namespace

QSize ShownPictureSize(QSize picture, QSize box) {
    if (picture.isEmpty() || box.isEmpty()) return picture;
    const double w = picture.width();
    const double h = picture.height();
    // The larger ratio makes both sides reach the box: 4000 x 3000 in 420 x 390 gives max(0.105,
    // 0.13) = 0.13, so 520 x 390. The pixel cap below may still push the result under the box.
    double scale = std::max(box.width() / w, box.height() / h);
    if (scale >= 1.0) return picture;
    if (w * h * scale * scale > double(MaxShownPixels)) scale = std::sqrt(double(MaxShownPixels) / (w * h));
    const int width = std::clamp(int(std::lround(w * scale)), 1, picture.width());
    const int height = std::clamp(int(std::lround(h * scale)), 1, picture.height());
    return QSize(width, height);
}

PictureScaler::PictureScaler(QSize source, QSize target, bool alpha)
    : source_(source),
      target_(target),
      alpha_(alpha),
      column_(std::size_t(source.width())),
      width_(std::size_t(target.width()), 0),
      sums_(std::size_t(target.width()) * kSums, 0),
      result_(target, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32) {
    for (int x = 0; x < source.width(); ++x) {
        // Integer division spreads the columns without gaps: 10 columns onto 4 give widths 3, 2,
        // 3, 2. A target wider than the source would leave columns of width 0.
        column_[std::size_t(x)] = int(qint64(x) * target.width() / source.width());
        ++width_[std::size_t(column_[std::size_t(x)])];
    }
    if (!result_.isNull()) result_.fill(alpha ? Qt::transparent : Qt::black);
}

void PictureScaler::AddRow(int y, const QRgb* pixels) {
    if (result_.isNull() || y < 0 || y >= source_.height()) return;
    const int row = int(qint64(y) * target_.height() / source_.height());
    // A target row is written once, when the next one starts. Source rows for it must therefore
    // arrive together; coming back to it later would overwrite the line.
    if (row != row_) {
        Flush();
        row_ = row;
    }
    ++rows_;
    std::uint64_t* sums = sums_.data();
    for (int x = 0; x < source_.width(); ++x) {
        const QRgb p = pixels[x];
        std::uint64_t* s = sums + std::size_t(column_[std::size_t(x)]) * kSums;
        // Weighted by alpha, so that the colour of a transparent pixel does not bleed into its neighbours.
        const std::uint32_t a = alpha_ ? std::uint32_t(qAlpha(p)) : 255u;
        s[0] += std::uint64_t(qRed(p)) * a;
        s[1] += std::uint64_t(qGreen(p)) * a;
        s[2] += std::uint64_t(qBlue(p)) * a;
        s[3] += a;
        s[4] += qRed(p);
        s[5] += qGreen(p);
        s[6] += qBlue(p);
    }
}

void PictureScaler::Flush() {
    if (row_ < 0 || rows_ == 0) return;
    QRgb* line = reinterpret_cast<QRgb*>(result_.scanLine(row_));
    for (int x = 0; x < target_.width(); ++x) {
        std::uint64_t* s = sums_.data() + std::size_t(x) * kSums;
        const std::uint64_t count = std::uint64_t(width_[std::size_t(x)]) * rows_;
        const std::uint64_t weight = s[3];
        if (count == 0) {
            line[x] = qRgba(0, 0, 0, 0);
        } else if (weight == 0) {
            // The plain colours are kept under alpha 0 because the TGA decoder may later find that
            // alpha is unused and turn these pixels opaque.
            const auto mean = [count](std::uint64_t sum) { return int((sum + count / 2) / count); };
            line[x] = qRgba(mean(s[4]), mean(s[5]), mean(s[6]), 0);
        } else {
            const auto mean = [weight](std::uint64_t sum) { return int((sum + weight / 2) / weight); };
            line[x] = qRgba(mean(s[0]), mean(s[1]), mean(s[2]), int((weight + count / 2) / count));
        }
        if (!alpha_) line[x] |= 0xFF000000u;
        std::fill_n(s, kSums, 0);
    }
    rows_ = 0;
}

QImage PictureScaler::Result() {
    Flush();
    row_ = -1;
    return result_;
}

QImage PictureScaler::Scaled(const QImage& image, QSize target) {
    if (image.isNull() || target.isEmpty() || target == image.size()) return image;
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format rows = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    PictureScaler scaler(image.size(), target.boundedTo(image.size()), alpha);
    // A band of rows at a time: a picture in another format is never copied whole.
    constexpr int kBand = 32;
    for (int top = 0; top < image.height(); top += kBand) {
        const int count = std::min(kBand, image.height() - top);
        // A matching format shares the whole image, so rows are counted from top; a converted band
        // starts at its own row 0.
        const QImage band = image.format() == rows ? image : image.copy(0, top, image.width(), count).convertToFormat(rows);
        const int first = image.format() == rows ? top : 0;
        for (int y = 0; y < count; ++y) scaler.AddRow(top + y, reinterpret_cast<const QRgb*>(band.constScanLine(first + y)));
    }
    return scaler.Result();
}
