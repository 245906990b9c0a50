#pragma once
// A label drawn straight over the window's skin: only its text, no background of its own, so a
// window that changes the text repaints itself under it. The text is always plain text (names
// from data or users never turn into markup). The label style says how it is drawn: alignment,
// ellipses, single line, and whether "&" marks an underlined letter; without an alignment or
// ellipsis bit the text wraps at word breaks, so a long status line goes on to the next line.

#include "skin/ControlStyles.h"

#include <QLabel>
#include <QPointer>

class QAbstractButton;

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

    // Makes the label the caption of a check box beside it: a click on the label clicks the box,
    // as a click on a check box's own text does, while the box takes clicks. A press while the
    // box is greyed moves the window as on any label.
    void SetClickTarget(QAbstractButton* target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    unsigned style_;
    QPointer<QAbstractButton> clickTarget_;
    bool pressed_ = false;
};
