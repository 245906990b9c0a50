#include "platform/MessageBoxes.h"

#include <cstdio>

namespace {

MessageBoxAnswer ConsolePresenter(const QString& text, MessageBoxButtons buttons) {
    std::fprintf(stderr, "Tirvasso: %s\n", text.toLocal8Bit().constData());
    return buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
}

MessageBoxPresenter& Presenter() {
    static MessageBoxPresenter presenter = ConsolePresenter;
    return presenter;
}

}  // namespace

void ShowMessageBox(const QString& text) { Presenter()(text, MessageBoxButtons::Ok); }

MessageBoxAnswer AskYesNo(const QString& text) { return Presenter()(text, MessageBoxButtons::YesNo); }

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    MessageBoxPresenter previous = Presenter();
    Presenter() = presenter ? std::move(presenter) : MessageBoxPresenter(ConsolePresenter);
    return previous;
}
