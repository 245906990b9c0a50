#include "skin/SkinButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextDocument>

namespace {
// Qt guesses whether a tooltip is markup and offers no plain-text switch; a tooltip made of an
// escaped paragraph is always taken as markup and so always shows its text exactly as given,
// names holding "<b>" or "<img ...>" included.
QString LiteralToolTip(const QString& text) {
    if (text.isEmpty()) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}
}  // namespace

CSkinButton::CSkinButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Enter belongs to the window, not to whichever button has the focus.
    setAutoDefault(false);
}

void CSkinButton::SetStandardLook() { setFlat(false); }

void CSkinButton::SetTitleLook(TitleFace face) {
    setFlat(true);
    setText(face == TitleFace::Minimise ? QStringLiteral("_") : QStringLiteral("x"));
}

void CSkinButton::SetTransparent(bool transparent) { setAttribute(Qt::WA_TranslucentBackground, transparent); }

void CSkinButton::SetToolTipText(const QString& text) {
    toolTipText_ = text;
    if (toolTipActive_) setToolTip(LiteralToolTip(text));
}

void CSkinButton::ActivateToolTip(bool active) {
    toolTipActive_ = active;
    setToolTip(active ? LiteralToolTip(toolTipText_) : QString());
}

void CSkinButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    if (caption.isEmpty()) return;
    QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (isDown()) area.translate(1, 1);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, caption);
}
