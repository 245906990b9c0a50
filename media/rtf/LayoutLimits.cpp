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
    const double lineHeight = std::max(LineSpacingOf(font), 1.0);
    const auto maxLines = std::min(qsizetype(MaxDocumentHeight / lineHeight), MaxDocumentLines);
    QString fitted;
    fitted.reserve(std::min(text.size(), MaxDocumentCharacters));
    qsizetype lines = 1;
    qsizetype lineLength = 0;
    qsizetype at = 0;
    for (; at < text.size() && fitted.size() < MaxDocumentCharacters; ++at) {
        const QChar c = text[at];
        const bool lineEnd = IsLineEnd(c);
        const bool cutHere = !lineEnd && lineLength >= MaxLineLength && !c.isLowSurrogate();
        if (lineEnd || cutHere) {
            // A line that would not fit goes with its line end, so no empty line follows the last one.
            if (++lines > maxLines) break;
            lineLength = 0;
        }
        if (cutHere) fitted.append(u'\n');
        fitted.append(c);
        if (c == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') fitted.append(text[++at]);  // CR LF is one line end
        if (!lineEnd) ++lineLength;
    }
    // A pair of surrogates is not split at the end.
    if (at < text.size() && !fitted.isEmpty() && fitted.back().isHighSurrogate()) {
        fitted.chop(1);
        --at;
    }
    if (leftOut != nullptr) *leftOut = at < text.size();
    return fitted;
}
