#pragma once
// What every skinned window shares: its background bitmap painted at (0, 0) at the bitmap's own
// size under the controls, its icon drawn centred while it is minimised, dragging by the
// background, and for the main viewer and the connection dialog the shape cut by the window
// colour key. The window owns its skin (it is the skin's parent).

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QRegion>
#include <optional>

class QWidget;

class WindowSkin : public QObject {
public:
    enum class Icon { None, Shown };
    WindowSkin(QWidget* window, Icon icon);

    // Loads the background bitmap (and the icon, for windows that show one). A bitmap that cannot
    // be loaded leaves the window on its plain dialog colour; nothing is reported.
    void Load(int bitmapId);
    bool HasBackground() const { return !background_.isNull(); }
    const QImage& Background() const { return background_; }

    // Builds the window's region from its background with the window colour key and holds it
    // until ApplyRegion; none without a background.
    void BuildRegion();
    const std::optional<QRegion>& Region() const { return region_; }
    // Gives the held region to the window, if one was built.
    void ApplyRegion();

    // Whether the window paints its icon instead of its background: minimised, and not on the
    // screen. Without a window manager a minimised window stays where it was and keeps its skin.
    static bool ShowsIcon(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PaintBackground();
    void PaintMinimised();

    QWidget* window_;
    Icon icon_;
    int bitmapId_ = 0;
    QImage background_;  // the bitmap in its own pixels: what the region is made from
    QPixmap shown_;      // what is painted, crisp at the screen's device pixel ratio
    std::optional<QRegion> region_;
};

// The controls that sit on the system window colour over the skin (check and radio boxes).
void PutOnWindowColour(QWidget* control);
