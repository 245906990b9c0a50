#pragma once
// Text drawn the way the templates' text-drawing flags ask (alignment, word break, single line,
// ellipses, the "&" mnemonic), always as plain text, and the embossed look of disabled text.

#include <QPalette>
#include <QRect>
#include <QString>

class QFontMetrics;
class QPainter;

// The Qt flags for drawing with these text-drawing flags (ellipses aside).
int QtTextFlags(unsigned textFlags);

// The size the text takes within a box of the given width (lines broken as the flags ask).
QSize MeasureFlaggedText(const QFontMetrics& metrics, int width, const QString& text, unsigned textFlags);

void DrawFlaggedText(QPainter& painter, const QRect& rect, const QString& text, unsigned textFlags);

// Disabled text: a highlight copy one pixel right and down, then the text in the shadow colour.
void DrawEmbossedText(QPainter& painter, const QRect& rect, const QString& text, unsigned textFlags, const QPalette& palette);
