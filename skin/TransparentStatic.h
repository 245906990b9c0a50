#pragma once
// A label drawn straight over the window's skin: only its text, no background of its own, so a
// window that changes the text repaints itself under it. The text is always plain text (names
// from data or users never turn into markup). The label style says how it is drawn: alignment,
// ellipses, single line, and whether "&" marks an underlined letter; without an alignment or
// ellipsis bit the text wraps at word breaks, so a long status line goes on to the next line.

#include "skin/ControlStyles.h"

#include <QLabel>

class CTransparentStatic : public QLabel {
    Q_OBJECT
public:
    // The default style shows every character as written: labels that show names from data
    // keep their "&". Labels with a mnemonic in their fixed caption ask for it with their style.
    explicit CTransparentStatic(const QString& text = QString(), QWidget* parent = nullptr,
                                unsigned style = control_style::kStaticNoPrefix);

    // The label style; its alignment bits also set the label's horizontal alignment.
    void SetStaticStyle(unsigned style);
    // The style as drawn: the alignment bits follow the label's current horizontal alignment.
    unsigned StaticStyle() const;

    // The text-drawing flags a label style draws with.
    static unsigned TextFlags(unsigned style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    unsigned style_;
};
