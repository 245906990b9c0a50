/*
 * Draws one image at a scale that is either worked out from the widget's size (fitted_) or held in
 * scale_, with origin_ as the drawn top left corner. Wheel, double click and the zoom calls end in
 * Fit or SetScale, while dragging moves origin_ directly. Each of these paths runs Clamp after its
 * change, which settles origin_ for the new scale before the repaint.
 */
#include "views/PictureView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    // Opaque painting means Qt does not clear the background, so paintEvent has to fill the whole
    // rectangle itself, also when there is no image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(64, 64);
    setAccessibleName(tr("Picture"));
}

void PictureView::SetImage(const QImage& image) {
    image_ = image;
    // The shrunk copy is keyed by scale alone, so a new picture at the same scale would otherwise
    // be drawn with the old one's pixels.
    shrunk_ = QImage();
    shrunkScale_ = 0.0;
    Fit();
}

double PictureView::FitScale() const {
    if (image_.isNull() || width() <= 0 || height() <= 0) return 1.0;
    // The tighter side decides: 1600 x 900 in an 800 x 600 view gives min(0.5, 0.67) = 0.5.
    const double fit = std::min(width() / double(image_.width()), height() / double(image_.height()));
    // Fit shows a small picture at its own size, never enlarged past it.
    return std::min(fit, 1.0 / devicePixelRatioF());
}

double PictureView::Scale() const { return fitted_ ? FitScale() : scale_; }

double PictureView::Zoom() const { return Scale() * devicePixelRatioF(); }

QSizeF PictureView::ShownSize() const { return QSizeF(image_.size()) * Scale(); }

void PictureView::Fit() {
    fitted_ = true;
    Clamp();
    update();
    emit ZoomChanged();
}

void PictureView::ActualSize() { SetScale(1.0 / devicePixelRatioF(), rect().center()); }

void PictureView::ZoomBy(double factor, QPointF around) { SetScale(Scale() * factor, around); }

void PictureView::SetScale(double scale, QPointF around) {
    if (image_.isNull()) return;
    const double least = std::min(FitScale(), 1.0 / devicePixelRatioF());
    scale = std::clamp(scale, least, kMostZoom / devicePixelRatioF());
    // The picture point under the pointer stays under it.
    const QPointF picturePoint = (around - origin_) / Scale();
    // Scale() depends on fitted_, so the point above has to be taken before this line. With origin
    // 0, pointer at 100 and scale 0.5 the picture point is 200; at scale 1 the origin becomes
    // -100. Clamp may still shift it at the edges.
    fitted_ = false;
    scale_ = scale;
    origin_ = around - picturePoint * scale_;
    Clamp();
    update();
    emit ZoomChanged();
}

// Works on each axis alone. In a view 800 wide, a picture shown 400 wide starts at 200, and one
// shown 1000 wide may start anywhere from -200 to 0.
void PictureView::Clamp() {
    const QSizeF shown = ShownSize();
    auto place = [](double origin, double shownSide, double side) {
        if (shownSide <= side) return (side - shownSide) / 2;
        return std::clamp(origin, side - shownSide, 0.0);
    };
    origin_ = QPointF(place(origin_.x(), shown.width(), width()), place(origin_.y(), shown.height(), height()));
}

void PictureView::resizeEvent(QResizeEvent*) { Clamp(); }

void PictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x20, 0x20, 0x20));
    if (image_.isNull()) return;
    const double scale = Scale();
    const QRectF target(origin_, ShownSize());
    if (scale * devicePixelRatioF() < 1.0) {
        if (shrunkScale_ != scale || shrunk_.isNull()) {
            // A very thin picture can round to a side of 0, which would give a null image, so each
            // side is kept at 1 or more.
            const QSize device = (ShownSize() * devicePixelRatioF()).toSize().expandedTo(QSize(1, 1));
            shrunk_ = image_.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            shrunkScale_ = scale;
        }
        painter.drawImage(target, shrunk_);
        return;
    }
    // Enlarged pixels stay sharp squares: at 1:1 and above each one is there to be seen.
    painter.drawImage(target, image_);
}

void PictureView::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120 units, so a delta of 240 gives two steps and a factor of 1.25
    // squared, about 1.56.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) ZoomBy(std::pow(kStep, steps), event->position());
    event->accept();
}

void PictureView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    dragFrom_ = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
}

void PictureView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const QPoint now = event->position().toPoint();
    origin_ += now - dragFrom_;
    dragFrom_ = now;
    Clamp();
    update();
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    unsetCursor();
}

void PictureView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (fitted_)
        SetScale(1.0 / devicePixelRatioF(), event->position());
    else
        Fit();
}
