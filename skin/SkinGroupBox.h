#pragma once
// The group box of the text options dialog: an etched frame with its caption, over the skin.

#include <QGroupBox>

class CSkinGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CSkinGroupBox(const QString& title, QWidget* parent = nullptr);
};
