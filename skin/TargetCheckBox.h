#pragma once
// A check box without a caption of its own (its label is a separate control beside it) whose
// indicator is drawn whole, centred, at a size the user can see, and whose whole rectangle takes
// the click. A template box of 8 x 8 dialog units is smaller than the style's own indicator, which
// would be cut off at two edges and leave a target of a few pixels.

#include <QCheckBox>

class TargetCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TargetCheckBox(int indicatorSize, QWidget* parent = nullptr);

    // Where the indicator is drawn, in the box's own coordinates.
    QRect IndicatorRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    int indicatorSize_;
};
