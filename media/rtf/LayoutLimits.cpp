#include "media/rtf/LayoutLimits.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>

namespace {

// Fallback and named fonts often run taller than the default font's metrics say.
constexpr double FontHeightAllowance = 1.25;

// The line spacing of a font, generously; without a GUI application (no fonts to ask) at 96 dpi with
// a spacing half again the font size.
double LineSpacingOf(const QFont& font) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 12.0;
        return points * 96.0 / 72.0 * 1.5;
    }
    return QFontMetricsF(font).lineSpacing() * FontHeightAllowance;
}

bool IsLineEnd(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator; }

}  // namespace

double EstimatedLinePixelsPerPoint() {
    QFont font;
    font.setPointSizeF(100);
    return LineSpacingOf(font) / 100;
}

QString FitPlainTextToLayout(const QString& text, const QFont& font, bool* leftOut) {
    if (leftOut != nullptr) *leftOut = false;
    const double lineHeight = std::max(LineSpacingOf(font), 1.0);
    const auto maxLines = qsizetype(MaxDocumentHeight / lineHeight);
    qsizetype lines = 1;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text[at];
        if (!IsLineEnd(c)) continue;
        const qsizetype lineEnd = at;
        if (c == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') ++at;  // CR LF is one line end
        if (++lines > maxLines) {
            if (leftOut != nullptr) *leftOut = true;
            // The line end goes too, so no empty line follows the last one shown.
            return text.left(lineEnd);
        }
    }
    return text;
}
