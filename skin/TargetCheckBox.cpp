/*
 * Paints the check box itself instead of leaving it to QCheckBox: the style draws a bare indicator
 * in the square from IndicatorRect, and the focus mark runs round the whole widget.
 */
#include "skin/TargetCheckBox.h"

#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <algorithm>

TargetCheckBox::TargetCheckBox(int indicatorSize, QWidget* parent) : QCheckBox(parent), indicatorSize_(indicatorSize) {}

QRect TargetCheckBox::IndicatorRect() const {
    // The smallest of the three keeps the square inside the box: size 16 in a 20 x 13 box gives
    // side 13 at (3, 0).
    const int side = std::min({indicatorSize_, width(), height()});
    return QRect((width() - side) / 2, (height() - side) / 2, side, side);
}

void TargetCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.rect = IndicatorRect();
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, option);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect();
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

bool TargetCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }
