#include "app/QtMessageBoxPresenter.h"

#include <QApplication>
#include <QMessageBox>

MessageBoxPresenter QtMessageBoxPresenter() {
    return MessageBoxPresenter([](const QString& text, MessageBoxButtons buttons, const QString& details) {
        const bool question = buttons == MessageBoxButtons::YesNo;
        QMessageBox box(question ? QMessageBox::Question : QMessageBox::Information, QStringLiteral("Tirvasso"), text,
                        question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, QApplication::activeWindow());
        // Messages carry file, server and driver texts: never read them as markup.
        box.setTextFormat(Qt::PlainText);
        // Shown as plain text too: the details hold the driver's own words.
        if (!details.isEmpty()) box.setDetailedText(details);
        if (question) box.setDefaultButton(QMessageBox::No);
        const int answer = box.exec();
        if (!question) return MessageBoxAnswer::Ok;
        return answer == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
    });
}
