#pragma once
// The main window's keys beyond the dialog's Enter and Escape, and the names its controls give
// to assistive technology. Installed by the window with one line; it only calls back.
//
//   Left, Page Up      Prev          Home   the first record (Prev in jump mode)
//   Right, Page Down   Next          End    the last record (Next in jump mode)
//   Space              Play/Pause    Shift+F10, the Menu key   the right-click menu
//
// The keys work wherever the focus is in the window (a button, the text viewer); Enter on a
// focused button presses it (the skinned button's own). The dialogs the window opens and its menu
// are windows of their own and keep their keys.

#include <QObject>
#include <QPoint>

#include <functional>

class QWidget;

struct ViewerKeyActions {
    std::function<void()> prev;
    std::function<void()> next;
    std::function<void()> first;
    std::function<void()> last;
    std::function<void()> playPause;
    // Opens the right-click menu with its corner at that point of the screen.
    std::function<void(QPoint global)> contextMenu;
};

class ViewerKeys : public QObject {
    Q_OBJECT
public:
    // Watches the keys of every control of window (the filter sits on the application, as keys go
    // to the control with the focus); a child of window, gone with it.
    ViewerKeys(QWidget* window, ViewerKeyActions actions);
    ~ViewerKeys() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPoint MenuCorner() const;

    QWidget* window_;
    ViewerKeyActions actions_;
};

// The accessible names of the main window's controls that have no caption of their own (the
// title buttons are named by their look), found by control id.
void NameViewerControls(QWidget* window);
