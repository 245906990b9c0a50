#pragma once

#include <QImage>
#include <QString>

// Decodes the primary picture of a HEIF file (HEIC, AVIF) through libheif, with its rotation and
// mirroring applied. The announced size is checked against the picture limits (PictureLimits.h)
// before anything is decoded. Null image and *why on failure; *unsupported set when the file is
// no HEIF at all or uses a coding libheif cannot decode (as opposed to damaged content).
// shownSize is the box the picture is shown in, as for LoadStillPicture: the picture comes back at
// ShownPictureSize, and one whose whole decode would cost more than PictureLimits.h allows is
// refused before it is decoded (libheif decodes only whole). Empty: its stored size.
QImage LoadHeifPicture(const QString& path, QSize shownSize, QString* why = nullptr, bool* unsupported = nullptr);
