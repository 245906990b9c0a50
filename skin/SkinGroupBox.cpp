#include "skin/SkinGroupBox.h"

CSkinGroupBox::CSkinGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    setFlat(false);
}
