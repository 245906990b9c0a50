#pragma once

#include <QImage>
#include <QString>

// Loads a still picture from a file: TGA (by content or by the .tga extension) through DecodeTga, everything
// else through QImageReader (JPEG, BMP, GIF, PNG, WebP, TIFF, ICO, SVG); HEIC and AVIF (by the extensions .heic,
// .heif, .avif) through libheif; the first page of a PDF document (.pdf) through QtPdf. Null image and *why on failure; *unsupported set when
// no reader knows the format (as opposed to damaged content of a known format).
// The content decides before the name: a JPEG saved as "x.tga" still loads as JPEG. An animated GIF gives
// its first frame.
QImage LoadStillPicture(const QString& path, QString* why = nullptr, bool* unsupported = nullptr);

// True for files the still-picture path handles (by content sniffing of the first bytes and/or extension):
// JPEG, BMP, GIF, TGA, PNG, WebP, TIFF, ICO, SVG, HEIC, AVIF, PDF. Recognised content is enough; so is one
// of the extensions .jpg, .jpeg, .jpe, .bmp, .gif, .tga, .png, .webp, .tif, .tiff, .ico, .cur, .svg, .heic,
// .heif, .avif, .pdf when the content is not recognised (then loading may still find it damaged).
bool IsStillPictureFile(const QString& path);

// True when the file is a GIF with more than one frame (it plays as an animation).
bool IsAnimatedGif(const QString& path);
