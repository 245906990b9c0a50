#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Loads a still picture from a file: TGA (by content or by the .tga extension) through DecodeTga, everything
// else through QImageReader (JPEG, BMP, GIF, PNG, WebP, TIFF, ICO, SVG); HEIC and AVIF (by the extensions .heic,
// .heif, .avif) through libheif; the first page of a PDF document (.pdf) through QtPdf. Null image and *why on failure;
// *unsupported set when no reader knows the format (as opposed to damaged content of a known format). The content decides before
// the name: a JPEG saved as "x.tga" still loads as JPEG. An animated GIF gives its first frame. shownSize is the box the picture
// is shown in: a picture larger than that is decoded at the size ShownPictureSize (PictureScaler.h) gives for it, never held at
// its stored size on the way when its reader can decode smaller (JPEG, TGA), and refused as "The picture is too large (W x H)"
// when decoding it whole would cost more than PictureLimits.h allows. An empty shownSize decodes the picture at its stored size,
// within the picture limits.
QImage LoadStillPicture(const QString& path, QSize shownSize, QString* why = nullptr, bool* unsupported = nullptr);

// True for files the still-picture path handles (by content sniffing of the first bytes and/or extension):
// JPEG, BMP, GIF, TGA, PNG, WebP, TIFF, ICO, SVG, HEIC, AVIF, PDF. Recognised content is enough; so is one
// of the extensions .jpg, .jpeg, .jpe, .bmp, .gif, .tga, .png, .webp, .tif, .tiff, .ico, .cur, .svg, .heic,
// .heif, .avif, .pdf when the content is not recognised (then loading may still find it damaged).
bool IsStillPictureFile(const QString& path);

// True when the file is a GIF with more than one frame (it plays as an animation).
bool IsAnimatedGif(const QString& path);

// The logical screen of a GIF (the size every frame is composed at, whatever size the first frame
// has); an empty size when the file is no GIF.
QSize GifScreenSize(const QString& path);
