#pragma once
// The group box of the text options dialog: its frame lines and " caption " drawn over the skin,
// nothing filled. The caption is in the system font, whatever font the box was given.

#include <QGroupBox>

class CSkinGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CSkinGroupBox(const QString& title, QWidget* parent = nullptr);

    // The box's button style (flat, caption alignment, icon or bitmap) and extended edge styles.
    void SetBoxStyle(unsigned style, unsigned exStyle = 0);

    // Where the frame's top line lies and where its caption gap runs, in the box's pixels.
    struct Frame {
        QRect rect;  // right and bottom exclusive, as the lines are given
        int y;
        int x0;
        int x1;
    };
    Frame FrameGeometry() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString Caption() const;

    unsigned style_ = 0;
    unsigned exStyle_ = 0;
};
