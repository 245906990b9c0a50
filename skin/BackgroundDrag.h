#pragma once
// Skinned windows have no caption bar: pressing anywhere on the background (or on a label, which
// lets presses through) moves the window. Controls that take presses keep them.

class QWidget;

class QEvent;
class QObject;

void EnableBackgroundDrag(QWidget* window);

// Whether the event is one of a drag of a skinned window by its background. Whatever holds the
// user's input for a while lets these pass, so the window can still be moved.
bool IsBackgroundDrag(const QObject* receiver, const QEvent* event);
