#pragma once
// The skinned push button. For now it draws as a plain push button; the looks (face bitmaps,
// hover and pressed states) are filled in here without the windows changing.

#include <QPushButton>

class CSkinButton : public QPushButton {
    Q_OBJECT
public:
    explicit CSkinButton(const QString& text, QWidget* parent = nullptr);

    // The big text button of every window (faces 159 and 158, key 0xFF00FF).
    void SetStandardLook();
    // A title button (minimise / close) drawn from its small face.
    enum class TitleFace { Minimise, Close };
    void SetTitleLook(TitleFace face);
    // Draw over the window background instead of filling a rectangle of its own.
    void SetTransparent(bool transparent);

    // The tooltip shows the text literally (it is never read as markup).
    void SetToolTipText(const QString& text);
    void ActivateToolTip(bool active);
    QString ToolTipText() const { return toolTipText_; }

protected:
    // Captions wrap onto a second line where the face is too narrow for them.
    void paintEvent(QPaintEvent* event) override;

private:
    QString toolTipText_;
    bool toolTipActive_ = false;
};
