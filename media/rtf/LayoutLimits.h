#pragma once

#include <QString>

class QFont;

// How tall a document the text viewer may be given. Qt's document layout takes a document without
// pages as one page of QFIXED_MAX (INT_MAX / 256) units, 2^23 pixels, and an item that crosses that
// line (a paragraph's spacing, a tall line or picture) sends it into an endless loop of new pages:
// the viewer hangs for good. So documents are kept to an estimated half of it, which leaves room for
// the estimate to be short by a factor of two.
inline constexpr double MaxDocumentHeight = 1 << 22;  // pixels
// Each picture is at most 8,192 pixels tall, so this many of them alone can fill MaxDocumentHeight.
inline constexpr int MaxDocumentPictures = 512;

// Pixels per point of font size from the top of one line to the next, estimated generously (fonts the
// text names, or that stand in for missing glyphs, may be taller than the default one).
double EstimatedLinePixelsPerPoint();

// Plain text as the viewer lays it out (no wrapping, one line per line end), cut after the last whole
// line that keeps its estimated height in font within MaxDocumentHeight. *leftOut (when given) says
// whether anything was cut.
QString FitPlainTextToLayout(const QString& text, const QFont& font, bool* leftOut);
