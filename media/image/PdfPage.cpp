#include "media/image/PdfPage.h"

#include "media/image/PictureScaler.h"

#include <QPainter>
#include <QPdfDocument>

#include <algorithm>

namespace {

constexpr double kDotsPerPoint = 96.0 / 72.0;
// The longest side a page is drawn at (well within the picture limits).
constexpr double kLongestSide = 2048;

QString Explain(QPdfDocument::Error error) {
    switch (error) {
    case QPdfDocument::Error::FileNotFound: return QStringLiteral("The PDF file cannot be opened");
    case QPdfDocument::Error::InvalidFileFormat: return QStringLiteral("The PDF file is damaged");
    case QPdfDocument::Error::IncorrectPassword: return QStringLiteral("The PDF file is protected by a password");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("The PDF file uses an unsupported security scheme");
    default: return QStringLiteral("The PDF file cannot be read");
    }
}

}  // namespace

QImage LoadPdfFirstPage(const QString& path, QSize shownSize, QString* why, bool* unsupported) {
    if (unsupported) *unsupported = false;
    if (why) why->clear();
    QPdfDocument document;
    const QPdfDocument::Error error = document.load(path);
    if (error != QPdfDocument::Error::None) {
        if (why) *why = Explain(error);
        if (unsupported)
            *unsupported =
                error == QPdfDocument::Error::IncorrectPassword || error == QPdfDocument::Error::UnsupportedSecurityScheme;
        return QImage();
    }
    if (document.pageCount() < 1) {
        if (why) *why = QStringLiteral("The PDF file has no pages");
        return QImage();
    }
    const QSizeF points = document.pagePointSize(0);
    if (!(points.width() > 0) || !(points.height() > 0)) {
        if (why) *why = QStringLiteral("The PDF file is damaged");
        return QImage();
    }
    // A page is drawn for the screen: a poster-sized page is drawn smaller, never at its full size.
    const double scale = std::min(kDotsPerPoint, kLongestSide / std::max(points.width(), points.height()));
    const QSize drawn(std::max(1, int(points.width() * scale)), std::max(1, int(points.height() * scale)));
    const QSize size = ShownPictureSize(drawn, shownSize);
    const QImage page = document.render(0, size);
    if (page.isNull()) {
        if (why) *why = QStringLiteral("The PDF page could not be drawn");
        return QImage();
    }
    // Pages are drawn on nothing: a page without a background of its own is shown on paper white.
    QImage paper(page.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, page);
    painter.end();
    return paper;
}
