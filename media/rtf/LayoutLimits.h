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

// How much text the viewer lays out. Qt keeps the shapes of every character it has laid out, some
// thirty bytes each, and some seven hundred bytes for each paragraph, and it lays a paragraph out
// whole. So a text is shown up to MaxDocumentCharacters or MaxDocumentLines, and lines longer than
// MaxLineLength characters go on in a line of their own: any text then takes some tens of MiB to
// show, where a 38 MB line took 1.5 GB.
inline constexpr qsizetype MaxDocumentCharacters = qsizetype(1) << 20;
inline constexpr qsizetype MaxDocumentLines = qsizetype(1) << 15;
inline constexpr qsizetype MaxLineLength = 4096;

// Pixels per point of font size from the top of one line to the next, estimated generously (fonts the
// text names, or that stand in for missing glyphs, may be taller than the default one).
double EstimatedLinePixelsPerPoint();

// Plain text as the viewer lays it out (no wrapping, one line per line end): lines longer than
// MaxLineLength cut into lines of that length, and the text ended after MaxDocumentCharacters, after
// MaxDocumentLines lines or after the last whole line that keeps its estimated height in font within
// MaxDocumentHeight, whichever comes first. *leftOut (when given) says whether anything was left out.
QString FitPlainTextToLayout(const QString& text, const QFont& font, bool* leftOut);
