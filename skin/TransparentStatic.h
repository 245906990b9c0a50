#pragma once
// A label drawn straight over the window's skin: no background of its own. Its text is always
// plain text (names from data or users never turn into markup), and it wraps at word breaks,
// so a long status line goes on to the next line instead of being cut off.

#include <QLabel>

class CTransparentStatic : public QLabel {
    Q_OBJECT
public:
    explicit CTransparentStatic(const QString& text = QString(), QWidget* parent = nullptr);
};
