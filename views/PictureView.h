#pragma once
// A picture shown whole (fit) or larger, up to many screen pixels a picture pixel: zoomed by the
// wheel around the pointer and by ZoomIn/ZoomOut, dragged with the mouse when it is larger than
// the view. 1:1 is one picture pixel a device pixel, so it stays true at any scale factor.

#include <QImage>
#include <QPointF>
#include <QWidget>

class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);

    // A new picture starts at fit.
    void SetImage(const QImage& image);
    const QImage& Image() const { return image_; }

    void Fit();
    void ActualSize();
    void ZoomIn() { ZoomBy(kStep, rect().center()); }
    void ZoomOut() { ZoomBy(1.0 / kStep, rect().center()); }
    bool Fitted() const { return fitted_; }
    // Device pixels a picture pixel.
    double Zoom() const;
    // Where the picture's top left corner is drawn, in the view's own coordinates.
    QPointF Origin() const { return origin_; }

signals:
    void ZoomChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    static constexpr double kStep = 1.25;
    static constexpr double kMostZoom = 32.0;

    double FitScale() const;   // logical pixels a picture pixel at fit
    double Scale() const;      // logical pixels a picture pixel now
    QSizeF ShownSize() const;  // the picture's size on screen, logical pixels
    void ZoomBy(double factor, QPointF around);
    void SetScale(double scale, QPointF around);
    // Keeps the picture centred where it is smaller than the view, and covering it where larger.
    void Clamp();

    QImage image_;
    bool fitted_ = true;
    double scale_ = 1.0;  // while not fitted
    QPointF origin_;
    QPoint dragFrom_;
    bool dragging_ = false;
    // The picture brought down once to the scale it is drawn at: drawing a large picture smaller
    // on every paint would cost far more than the pan it is painted for.
    QImage shrunk_;
    double shrunkScale_ = 0.0;
};
