#include "media/image/HeifPicture.h"

#include "media/image/PictureLimits.h"
#include "media/image/PictureScaler.h"

#include <QFile>

#include <libheif/heif.h>

#include <memory>

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// libheif's reference-counted set-up, held for one decode.
class HeifUse {
public:
    HeifUse() { heif_init(nullptr); }
    ~HeifUse() { heif_deinit(); }
    HeifUse(const HeifUse&) = delete;
    HeifUse& operator=(const HeifUse&) = delete;
};

bool Fail(const heif_error& error, QString* why, bool* unsupported) {
    if (error.code == heif_error_Ok) return false;
    if (why) *why = QString::fromUtf8(error.message);
    if (unsupported)
        *unsupported = error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature ||
                       error.code == heif_error_Decoder_plugin_error;
    return true;
}

}  // namespace

QImage LoadHeifPicture(const QString& path, QSize shownSize, QString* why, bool* unsupported) {
    if (unsupported) *unsupported = false;
    if (why) why->clear();
    const HeifUse use;
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) {
        if (why) *why = QStringLiteral("Out of memory");
        return QImage();
    }
    // libheif refuses pictures wider or higher than this before it allocates for them.
    heif_context_set_maximum_image_size_limit(context.get(), MaxPictureSide);
    if (Fail(heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr), why, unsupported))
        return QImage();
    heif_image_handle* primary = nullptr;
    if (Fail(heif_context_get_primary_image_handle(context.get(), &primary), why, unsupported)) return QImage();
    const std::unique_ptr<heif_image_handle, HandleRelease> handle(primary);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || !PictureFitsLimits(width, height)) {
        if (why) *why = QStringLiteral("The picture is too large (%1 x %2)").arg(width).arg(height);
        return QImage();
    }
    // The decoded planes and their copy below hold the picture whole, twice.
    const QSize stored(width, height);
    if (!shownSize.isEmpty() && ShownPictureSize(stored, shownSize) != stored &&
        2 * qint64(width) * height * 4 > MaxWholeDecodeBytes) {
        if (why) *why = QStringLiteral("The picture is too large (%1 x %2)").arg(width).arg(height);
        return QImage();
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    heif_image* decoded = nullptr;
    if (Fail(heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr),
             why, unsupported))
        return QImage();
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int outWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int outHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || outWidth <= 0 || outHeight <= 0 || !PictureFitsLimits(outWidth, outHeight)) {
        if (why) *why = QStringLiteral("The HEIF picture could not be decoded");
        return QImage();
    }
    // The plane belongs to the decoded image: the QImage made over it is copied before both go.
    const QImage view(pixels, outWidth, outHeight, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (shownSize.isEmpty()) return view.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return PictureScaler::Scaled(view, ShownPictureSize(view.size(), shownSize));
}
