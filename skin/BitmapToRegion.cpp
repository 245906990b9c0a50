#include "skin/BitmapToRegion.h"

#include <QList>
#include <QRect>
#include <algorithm>

namespace {

// Rectangles are handed over in batches: a region made of one rectangle list at a time is built
// in one pass, and the batches keep each list (and its region) small.
constexpr int kBatch = 3000;
constexpr int kGrowth = 100;

struct Window {
    int low, high;
    bool Holds(int value) const { return value >= low && value <= high; }
};

Window ToleranceWindow(int component, std::uint32_t key) {
    if (key == 0x000000) return {0, 16};
    if (key == 0xFFFFFF) return {239, 255};
    return {std::max(component - 17, 0), std::min(component + 17, 255)};
}

// Pending one-pixel-high runs: room grows by a fixed step, keeping what is there.
class PendingRects {
public:
    PendingRects() { rects_.reserve(kGrowth); }
    void Add(int x0, int y, int x1) {
        if (rects_.size() == rects_.capacity()) rects_.reserve(rects_.capacity() + kGrowth);
        rects_.append(QRect(x0, y, x1 - x0, 1));
    }
    bool Full() const { return rects_.size() >= kBatch; }
    // Unites the pending runs into result (the first batch becomes it) and empties the buffer.
    void FlushInto(std::optional<QRegion>& result) {
        QRegion batch;
        batch.setRects(rects_.constData(), int(rects_.size()));
        result = result ? result->united(batch) : batch;
        rects_.clear();
    }

private:
    QList<QRect> rects_;
};

}  // namespace

std::optional<QRegion> BitmapToRegion(const QImage& bitmap, std::uint32_t key) {
    if (bitmap.isNull()) return std::nullopt;
    const int width = bitmap.width();
    const int height = bitmap.height();
    // Every pixel read as 0xAARRGGBB, whatever the source's format.
    const QImage pixels = bitmap.convertToFormat(QImage::Format_RGB32);
    if (pixels.isNull()) return std::nullopt;

    const Window red = ToleranceWindow(int(key & 0xFF), key);
    const Window green = ToleranceWindow(int((key >> 8) & 0xFF), key);
    const Window blue = ToleranceWindow(int((key >> 16) & 0xFF), key);
    const auto matches = [&](QRgb pixel) {
        return red.Holds(qRed(pixel)) && green.Holds(qGreen(pixel)) && blue.Holds(qBlue(pixel));
    };

    PendingRects pending;
    std::optional<QRegion> result;
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (!matches(line[x])) continue;
            const int x0 = x;
            while (x < width && matches(line[x])) ++x;
            pending.Add(x0, y, x);
            if (pending.Full()) pending.FlushInto(result);
            // x now stands on the pixel that ended the run (or at the row's end); it does not match.
        }
    }
    pending.FlushInto(result);
    // The key's pixels, turned into the pixels that are not the key.
    return result->xored(QRegion(0, 0, width, height));
}
