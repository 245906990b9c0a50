#pragma once
// Bringing a picture down to the size it is shown at. A decoder that produces its rows one after
// another hands each to PictureScaler as it comes, so the picture is never held whole at its
// stored size; a picture a reader gave whole is walked a few rows at a time. Each shown pixel is
// the average of the stored pixels it covers (weighted by their alpha), which keeps the detail
// the shown size can hold.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

// The size to decode a picture of the given size at when it is shown in box: the picture's
// proportions are kept, it is never enlarged, and it covers the box on both sides (so that a
// stretched or cropped view loses nothing the box could show), within MaxShownPixels. An empty box
// means the picture's own size.
QSize ShownPictureSize(QSize picture, QSize box);

class PictureScaler {
public:
    // Rows of source.width() pixels in Format_ARGB32 (alpha == false: Format_RGB32) come in for a
    // picture of size target, no larger than source on either side.
    PictureScaler(QSize source, QSize target, bool alpha);

    // Row y of the source. Rows come in order, from the top or from the bottom.
    void AddRow(int y, const QRgb* pixels);

    // False when the picture at the target size could not be allocated.
    bool Valid() const { return !result_.isNull(); }

    // The picture so far (rows never given stay black, or transparent with alpha).
    QImage Result();

    // A whole image (any format) brought to target, converted a few rows at a time.
    static QImage Scaled(const QImage& image, QSize target);

private:
    void Flush();

    QSize source_;
    QSize target_;
    bool alpha_;
    std::vector<int> column_;           // target column of each source column
    std::vector<std::uint32_t> width_;  // source columns in each target column
    // Per target column: red, green, blue weighted by alpha, alpha, and red, green, blue unweighted
    // (the colour where everything covered is transparent).
    std::vector<std::uint64_t> sums_;
    int row_ = -1;            // target row being gathered
    std::uint32_t rows_ = 0;  // source rows gathered into it
    QImage result_;
};
