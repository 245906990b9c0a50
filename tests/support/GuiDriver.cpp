#include "tests/support/GuiDriver.h"

GuiDriver::GuiDriver() {
    previousPresenter_ = SetMessageBoxPresenter([this](const QString& text, MessageBoxButtons buttons) {
        boxes << text;
        if (buttons == MessageBoxButtons::Ok) return MessageBoxAnswer::Ok;
        if (answers_.empty()) return MessageBoxAnswer::No;
        const MessageBoxAnswer answer = answers_.front();
        answers_.pop_front();
        return answer;
    });
    previousRunner_ = SetModalRunner([this](QDialog& dialog) {
        dialogsRun << QString::fromLatin1(dialog.metaObject()->className());
        if (steps_.empty()) return static_cast<int>(QDialog::Rejected);
        Step step = std::move(steps_.front());
        steps_.pop_front();
        return step(dialog);
    });
}

GuiDriver::~GuiDriver() {
    SetMessageBoxPresenter(previousPresenter_);
    SetModalRunner(previousRunner_);
}

int GuiDriver::Press(QDialog& dialog, int id) {
    if (QPushButton* button = FindControl<QPushButton>(&dialog, id)) button->click();
    return dialog.result();
}
