#include "skin/SkinButton.h"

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
    if (toolTipActive_) setToolTip(text);
}

void CSkinButton::ActivateToolTip(bool active) {
    toolTipActive_ = active;
    setToolTip(active ? toolTipText_ : QString());
}
