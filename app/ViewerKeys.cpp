#include "app/ViewerKeys.h"

#include "app/VideoSurface.h"
#include "app/ViewerDlg.h"
#include "platform/ControlIds.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

ViewerKeys::ViewerKeys(QWidget* window, ViewerKeyActions actions)
    : QObject(window), window_(window), actions_(std::move(actions)) {
    QCoreApplication::instance()->installEventFilter(this);
}

ViewerKeys::~ViewerKeys() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

QPoint ViewerKeys::MenuCorner() const {
    const QWidget* focus = window_->focusWidget();
    if (!focus || !focus->isVisible()) focus = window_;
    return focus->mapToGlobal(focus->rect().center());
}

bool ViewerKeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ContextMenu) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window_) return false;

    if (type == QEvent::ContextMenu) {
        // The desktop sends the Menu key both as a key and as a menu request: the key opens the
        // menu here, so the request is dropped rather than opening a second one.
        return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    }

    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // Shift stays allowed: with it held the window is in jump mode, and Prev and Next jump.
    if (modifiers & ~Qt::ShiftModifier) return false;
    const auto run = [key](const std::function<void()>& action) {
        key->accept();
        if (action) action();
        return true;
    };
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_PageUp: return run(actions_.prev);
    case Qt::Key_Right:
    case Qt::Key_PageDown: return run(actions_.next);
    case Qt::Key_Home: return run(actions_.first);
    case Qt::Key_End: return run(actions_.last);
    case Qt::Key_Space:
        if (modifiers) return false;
        if (key->isAutoRepeat()) return true;  // held down, it would flip on and off
        return run(actions_.playPause);
    case Qt::Key_F10:
        if (modifiers != Qt::ShiftModifier) return false;
        [[fallthrough]];
    case Qt::Key_Menu: {
        if (key->isAutoRepeat()) return true;
        const QPoint corner = MenuCorner();
        key->accept();
        if (actions_.contextMenu) actions_.contextMenu(corner);
        return true;
    }
    default: return false;
    }
}

void NameViewerControls(QWidget* window) {
    struct Name {
        int id;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {viewer_ids::DisplayFrame, "Display area"},
        {viewer_ids::TextViewer, "Text"},
        {viewer_ids::Status, "Status"},
        {viewer_ids::RecordCounter, "Record counter"},
    };
    if (auto* surface = window->findChild<VideoSurface*>()) surface->setAccessibleName(QStringLiteral("Picture"));
    for (const Name& entry : kNames)
        if (QWidget* control = FindControl<QWidget>(window, entry.id)) {
            // The labels say what they show through their text; the description names them while
            // they show none.
            if (entry.id == viewer_ids::Status || entry.id == viewer_ids::RecordCounter)
                control->setAccessibleDescription(QString::fromLatin1(entry.name));
            else
                control->setAccessibleName(QString::fromLatin1(entry.name));
        }
}
