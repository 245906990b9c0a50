/*
 * Decodes the primary image of a HEIF file into a QImage through libheif, whose functions are
 * found at run time. LoadHeifPicture fills a table of function pointers, holds the library's
 * set-up with a guard object, then goes from context to image handle to decoded plane, checking
 * sizes before and after the decode. The libheif objects are owned by unique_ptrs declared after
 * the guard, so they are released before heif_deinit runs. A failure gives a null QImage, with the
 * reason in *why and *unsupported telling whether the library or its codecs cannot handle the
 * picture.
 */
#include "media/image/HeifPicture.h"

#include "media/image/PictureLimits.h"
#include "media/image/PictureScaler.h"

#include <QFile>
#include <QLibrary>

#include <libheif/heif.h>

#include <memory>
#include <type_traits>

namespace {

// libheif and its codecs (x265, aom, dav1d, libde265) are loaded when the first HEIF picture is
// shown, not linked: mapping and relocating them cost every start-up several milliseconds for a
// format few tables hold. Only the declarations of heif.h are used, for the functions' types.
struct Heif {
// NOLINTNEXTLINE(bugprone-macro-parentheses): name is a declarator and a qualified name, no expression
#define TIRVASSO_HEIF_FUNCTION(name) decltype(&::name) name = nullptr;
    // Expands to a null pointer member named like the function; the leading :: makes decltype look
    // at the global declaration instead of the member being declared.
    TIRVASSO_HEIF_FUNCTION(heif_init)
    TIRVASSO_HEIF_FUNCTION(heif_deinit)
    TIRVASSO_HEIF_FUNCTION(heif_context_alloc)
    TIRVASSO_HEIF_FUNCTION(heif_context_free)
    TIRVASSO_HEIF_FUNCTION(heif_context_set_maximum_image_size_limit)
    TIRVASSO_HEIF_FUNCTION(heif_context_read_from_file)
    TIRVASSO_HEIF_FUNCTION(heif_context_get_primary_image_handle)
    TIRVASSO_HEIF_FUNCTION(heif_image_handle_get_width)
    TIRVASSO_HEIF_FUNCTION(heif_image_handle_get_height)
    TIRVASSO_HEIF_FUNCTION(heif_image_handle_has_alpha_channel)
    TIRVASSO_HEIF_FUNCTION(heif_image_handle_release)
    TIRVASSO_HEIF_FUNCTION(heif_decode_image)
    TIRVASSO_HEIF_FUNCTION(heif_image_get_plane_readonly)
    TIRVASSO_HEIF_FUNCTION(heif_image_get_width)
    TIRVASSO_HEIF_FUNCTION(heif_image_get_height)
    TIRVASSO_HEIF_FUNCTION(heif_image_release)
#undef TIRVASSO_HEIF_FUNCTION

    // Loads the library (once per process, by the dynamic loader's own count) and finds every
    // function; false, with *why, when it is not installed or lacks one.
    bool Load(QString* why) {
        // The pointers outlive this local object, because QLibrary's destructor does not unload;
        // only an explicit unload() would.
        QLibrary library(QStringLiteral("heif"), 1);
        if (!library.load()) {
            if (why) *why = library.errorString();
            return false;
        }
        bool complete = true;
        const auto find = [&](auto& function, const char* name) {
            // The parameter is a reference to the member, so the reference is stripped to get the
            // pointer type to cast to. A missing symbol resolves to null and clears the flag,
            // while the search goes on.
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
            if (!function) complete = false;
        };
#define TIRVASSO_HEIF_FIND(name) find(name, #name);
        // Each name serves as both the member and the symbol text. A function added to the members
        // above needs its line here too, or it stays null while Load still returns true.
        TIRVASSO_HEIF_FIND(heif_init)
        TIRVASSO_HEIF_FIND(heif_deinit)
        TIRVASSO_HEIF_FIND(heif_context_alloc)
        TIRVASSO_HEIF_FIND(heif_context_free)
        TIRVASSO_HEIF_FIND(heif_context_set_maximum_image_size_limit)
        TIRVASSO_HEIF_FIND(heif_context_read_from_file)
        TIRVASSO_HEIF_FIND(heif_context_get_primary_image_handle)
        TIRVASSO_HEIF_FIND(heif_image_handle_get_width)
        TIRVASSO_HEIF_FIND(heif_image_handle_get_height)
        TIRVASSO_HEIF_FIND(heif_image_handle_has_alpha_channel)
        TIRVASSO_HEIF_FIND(heif_image_handle_release)
        TIRVASSO_HEIF_FIND(heif_decode_image)
        TIRVASSO_HEIF_FIND(heif_image_get_plane_readonly)
        TIRVASSO_HEIF_FIND(heif_image_get_width)
        TIRVASSO_HEIF_FIND(heif_image_get_height)
        TIRVASSO_HEIF_FIND(heif_image_release)
#undef TIRVASSO_HEIF_FIND
        if (!complete && why) *why = QStringLiteral("the installed libheif lacks a function the reader needs");
        return complete;
    }
};

// libheif's reference-counted set-up, held for one decode.
class HeifUse {
public:
    // Pairs one heif_init with one heif_deinit on whichever return path the decode leaves by. Only
    // a reference is kept, so the table must outlive this object.
    explicit HeifUse(const Heif& heif) : heif_(heif) { heif_.heif_init(nullptr); }
    ~HeifUse() { heif_.heif_deinit(); }
    // A copy would call heif_deinit a second time for a single heif_init.
    HeifUse(const HeifUse&) = delete;
    HeifUse& operator=(const HeifUse&) = delete;

private:
    const Heif& heif_;
};

// True means failure, so callers can return at once. On success neither output is touched; on
// failure *unsupported is set either way, true only for the three codes that concern the file
// type, a feature or a decoder plugin.
bool Fail(const heif_error& error, QString* why, bool* unsupported) {
    if (error.code == heif_error_Ok) return false;
    if (why) *why = QString::fromUtf8(error.message);
    if (unsupported)
        *unsupported = error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature ||
                       error.code == heif_error_Decoder_plugin_error;
    return true;
}

}  // namespace

// An empty shownSize asks for the picture at its decoded size; otherwise the result is scaled to
// what ShownPictureSize gives. Both output pointers may be null.
QImage LoadHeifPicture(const QString& path, QSize shownSize, QString* why, bool* unsupported) {
    if (unsupported) *unsupported = false;
    if (why) why->clear();
    Heif heif;
    if (!heif.Load(why)) {
        if (unsupported) *unsupported = true;
        return QImage();
    }
    // The functions of this decode, under their own names.
    const auto heif_context_set_maximum_image_size_limit = heif.heif_context_set_maximum_image_size_limit;
    const auto heif_context_read_from_file = heif.heif_context_read_from_file;
    const auto heif_context_get_primary_image_handle = heif.heif_context_get_primary_image_handle;
    const auto heif_image_handle_get_width = heif.heif_image_handle_get_width;
    const auto heif_image_handle_get_height = heif.heif_image_handle_get_height;
    const auto heif_image_handle_has_alpha_channel = heif.heif_image_handle_has_alpha_channel;
    const auto heif_decode_image = heif.heif_decode_image;
    const auto heif_image_get_plane_readonly = heif.heif_image_get_plane_readonly;
    const auto heif_image_get_width = heif.heif_image_get_width;
    const auto heif_image_get_height = heif.heif_image_get_height;
    // The deleters refer to the local table, which is declared before every pointer that uses them
    // and so is destroyed after them.
    const auto contextFree = [&heif](heif_context* context) { heif.heif_context_free(context); };
    const auto handleRelease = [&heif](heif_image_handle* handle) { heif.heif_image_handle_release(handle); };
    const auto imageRelease = [&heif](heif_image* image) { heif.heif_image_release(image); };
    const HeifUse use(heif);
    const std::unique_ptr<heif_context, decltype(contextFree)> context(heif.heif_context_alloc(), contextFree);
    if (!context) {
        if (why) *why = QStringLiteral("Out of memory");
        return QImage();
    }
    // libheif refuses pictures wider or higher than this before it allocates for them.
    heif_context_set_maximum_image_size_limit(context.get(), MaxPictureSide);
    // The encoded path is a temporary that lives until the whole condition is evaluated, long
    // enough for the read.
    if (Fail(heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr), why, unsupported))
        return QImage();
    heif_image_handle* primary = nullptr;
    if (Fail(heif_context_get_primary_image_handle(context.get(), &primary), why, unsupported)) return QImage();
    const std::unique_ptr<heif_image_handle, decltype(handleRelease)> handle(primary, handleRelease);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || !PictureFitsLimits(width, height)) {
        if (why) *why = QStringLiteral("The picture is too large (%1 x %2)").arg(width).arg(height);
        return QImage();
    }
    // The decoded planes and their copy below hold the picture whole, twice.
    const QSize stored(width, height);
    // Counts 4 bytes a pixel for both copies, with or without alpha: 6000 x 4000 comes to
    // 192,000,000 bytes. The qint64 cast comes first so that the product cannot overflow an int. A
    // picture shown at its stored size skips this check.
    if (!shownSize.isEmpty() && ShownPictureSize(stored, shownSize) != stored &&
        2 * qint64(width) * height * 4 > MaxWholeDecodeBytes) {
        if (why) *why = QStringLiteral("The picture is too large (%1 x %2)").arg(width).arg(height);
        return QImage();
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    heif_image* decoded = nullptr;
    // The interleaved layouts have the byte order of the two QImage formats chosen below, so the
    // plane can be wrapped without rearranging.
    if (Fail(heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr),
             why, unsupported))
        return QImage();
    const std::unique_ptr<heif_image, decltype(imageRelease)> image(decoded, imageRelease);
    // Rows may be padded, so the stride goes to QImage too. Left to itself, QImage would assume
    // rows aligned to 4 bytes: 304 for 101 RGB pixels of 303 bytes.
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // The decoded image is measured and checked afresh, since the view must match the actual
    // plane, not the size its handle announced.
    const int outWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int outHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || outWidth <= 0 || outHeight <= 0 || !PictureFitsLimits(outWidth, outHeight)) {
        if (why) *why = QStringLiteral("The HEIF picture could not be decoded");
        return QImage();
    }
    // The plane belongs to the decoded image: the QImage made over it is copied before both go.
    const QImage view(pixels, outWidth, outHeight, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // The target format differs from the view's in both cases, so the conversion allocates new
    // pixels and the result does not point into the plane.
    if (shownSize.isEmpty()) return view.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return PictureScaler::Scaled(view, ShownPictureSize(view.size(), shownSize));
}
