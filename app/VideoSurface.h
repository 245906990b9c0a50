#pragma once
// The display area's picture: the media player's current frame, drawn over the display frame as
// large as fits with its proportions kept, centred, with the frame showing around it. Presses pass
// through to the window behind it.

#include <QImage>
#include <QWidget>

class VideoSurface : public QWidget {
    Q_OBJECT
public:
    explicit VideoSurface(QWidget* parent = nullptr);
    void SetFrame(const QImage& frame);
    const QImage& Frame() const { return frame_; }
    // Where a picture of that size is drawn in an area: as large as fits, proportions kept, centred.
    static QRect FittedRect(QSize picture, const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
};
