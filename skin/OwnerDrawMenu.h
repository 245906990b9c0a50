#pragma once
// The drop-down menu a skinned button can carry; shown below the button when it is clicked.

#include <QMenu>

class COwnerDrawMenu : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;
};
