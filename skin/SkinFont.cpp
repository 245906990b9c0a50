#include "skin/SkinFont.h"

#include <QFontMetrics>
#include <QWidget>

QFont SkinFont(int pixelHeight) {
    QFont font(QStringLiteral("Comic Sans MS"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Bold);
    font.setPixelSize(pixelHeight);
    return font;
}

void FitFontToWidth(QWidget* control, const QString& text) {
    QFont font = control->font();
    QString shown = text;
    shown.remove(QLatin1Char('&'));
    while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(shown) > control->width())
        font.setPixelSize(font.pixelSize() - 1);
    control->setFont(font);
}
