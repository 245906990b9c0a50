#pragma once
// Presses at a point of a window and drags by an offset, as the system delivers it: the events go
// to the window and reach whichever control lies under the point. Returns how far the window moved.

#include <QTest>
#include <QWidget>
#include <QWindow>

inline QPoint DragBy(QWidget& window, QPoint at, QPoint by) {
    window.move(100, 100);
    const QPoint before = window.pos();
    QWindow* handle = window.windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(handle, at + by);
    // The pointer is where it was on the window if the window followed it.
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, window.pos() == before ? at + by : at);
    return window.pos() - before;
}
