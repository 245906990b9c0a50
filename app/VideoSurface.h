#pragma once
// The display area's picture: the media player's current frame, stretched to exactly the display
// frame (no aspect ratio kept), drawn over it. Presses pass through to the window behind it.

#include <QImage>
#include <QWidget>

class VideoSurface : public QWidget {
    Q_OBJECT
public:
    explicit VideoSurface(QWidget* parent = nullptr);
    void SetFrame(const QImage& frame);
    const QImage& Frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
};
