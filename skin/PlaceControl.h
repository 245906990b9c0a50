#pragma once
// Puts a control of a dialog template where the template says, with its template id.

#include "platform/ControlIds.h"

#include <QRect>

template <typename T>
T* PlaceControl(T* control, int id, const QRect& rect) {
    control->setGeometry(rect);
    SetControlId(control, id);
    return control;
}
