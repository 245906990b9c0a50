#include "app/QtMessageBoxPresenter.h"

#include "platform/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

void InstallQtMessageBoxPresenter() {
    SetMessageBoxPresenter([](const QString& text, MessageBoxButtons buttons) {
        QWidget* parent = QApplication::activeWindow();
        if (buttons == MessageBoxButtons::YesNo) {
            const auto answer = QMessageBox::question(parent, QStringLiteral("Tirvasso"), text,
                                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            return answer == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
        }
        QMessageBox::information(parent, QStringLiteral("Tirvasso"), text, QMessageBox::Ok);
        return MessageBoxAnswer::Ok;
    });
}
