#pragma once
// Skinned windows have no caption bar: pressing anywhere on the background (or on a label, which
// lets presses through) moves the window. Controls that take presses keep them.

class QWidget;

void EnableBackgroundDrag(QWidget* window);
