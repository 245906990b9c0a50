#pragma once
// The skin bitmaps compiled into the program, by their resource ids.

#include <QIcon>
#include <QImage>
#include <cstdint>

namespace skin_ids {
constexpr int ViewerBackground = 174, CatalogBackground = 164, ConnectBackground = 175;
constexpr int TextOptionsBackground = 168, AboutBackground = 176;
constexpr int ButtonFace = 158, ButtonFaceHot = 159, CloseFace = 160, MinimiseFace = 161;
constexpr int ProgressBackground = 177;  // ours: the progress window of long stores and saves
constexpr int WindowIcon = 128;
}  // namespace skin_ids

// The window colour key every shaped window is cut with (0x00BBGGRR).
inline constexpr std::uint32_t kWindowColourKey = 0x00FF00;

// The bitmap at its own pixel size; a null image when there is no such bitmap.
QImage LoadSkinBitmap(int id);

// The bitmap for a screen of the given device pixel ratio: the bitmap itself at ratio 1, above it
// the bitmap's source rendered at that ratio (its devicePixelRatio set, so it draws at the
// bitmap's own size in device-independent pixels). Null when there is no such bitmap.
QImage LoadSkinBitmap(int id, qreal ratio);

// Icon resource 128.
QIcon SkinIcon();
