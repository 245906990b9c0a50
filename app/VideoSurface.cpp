#include "app/VideoSurface.h"

#include <QPainter>

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent) {
    // Not opaque: around a picture of other proportions the frame below shows, in the skin's colour.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRect VideoSurface::FittedRect(QSize picture, const QRect& area) {
    if (picture.isEmpty() || area.isEmpty()) return area;
    const QSize fitted = picture.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2, fitted.width(),
                 fitted.height());
}

void VideoSurface::SetFrame(const QImage& frame) {
    frame_ = frame;
    update();
}

void VideoSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (frame_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The frame's line stays visible around the picture.
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    painter.drawImage(FittedRect(frame_.size(), inside), frame_);
}
