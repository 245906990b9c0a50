#pragma once
// Control ids of the dialog templates (1015, 1016, ...) kept on the Qt objects that stand in for
// the controls, so code and tests find a control by the id the templates give it.

#include <QObject>
#include <QVariant>

inline constexpr const char* kControlIdProperty = "controlId";

inline void SetControlId(QObject* control, int id) { control->setProperty(kControlIdProperty, id); }

inline int ControlId(const QObject* control) {
    const QVariant id = control->property(kControlIdProperty);
    return id.isValid() ? id.toInt() : -1;
}

// The first descendant of root carrying the id, as T; nullptr when there is none.
template <typename T = QObject>
T* FindControl(const QObject* root, int id) {
    for (T* child : root->findChildren<T*>())
        if (ControlId(child) == id) return child;
    return nullptr;
}
