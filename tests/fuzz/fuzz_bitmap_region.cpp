// The skin region builder on any small bitmap and key: no crash, and the region holds exactly the
// pixels that do not match the key, checked pixel by pixel against the tolerance rule written out
// once more (the slow way: no runs, no batches) and the region painted back pixel by pixel.

#include "skin/BitmapToRegion.h"
#include "tests/fuzz/RegionInput.h"

#include <QRegion>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

bool ComponentMatches(int component, int keyComponent, std::uint32_t key) {
    int low = keyComponent - 17, high = keyComponent + 17;
    if (key == 0x000000) low = 0, high = 16;
    if (key == 0xFFFFFF) low = 239, high = 255;
    return component >= low && component <= high;
}

bool PixelMatches(QRgb pixel, std::uint32_t key) {
    return ComponentMatches(qRed(pixel), int(key & 0xFF), key) && ComponentMatches(qGreen(pixel), int((key >> 8) & 0xFF), key) &&
           ComponentMatches(qBlue(pixel), int((key >> 16) & 0xFF), key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const region_input::Decoded input = region_input::Decode(data, size);
    const QImage& image = input.image;
    const std::optional<QRegion> region = BitmapToRegion(image, input.key);
    if (!region) std::abort();
    // The region painted pixel by pixel: nothing outside the bitmap, and every pixel once at most.
    const int width = image.width();
    std::vector<char> inRegion(std::size_t(width) * std::size_t(image.height()), 0);
    for (const QRect& rect : *region) {
        if (!image.rect().contains(rect)) std::abort();
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (std::exchange(inRegion[std::size_t(y) * std::size_t(width) + std::size_t(x)], 1)) std::abort();
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < width; ++x)
            if (bool(inRegion[std::size_t(y) * std::size_t(width) + std::size_t(x)]) ==
                PixelMatches(image.pixel(x, y), input.key))
                std::abort();
    return 0;
}
