#include "skin/TransparentStatic.h"

CTransparentStatic::CTransparentStatic(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // Presses on a label move the window like presses on the background.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}
