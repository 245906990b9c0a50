#pragma once
// The one seam through which every part of the program tells the user something in a box.
// The windowed program installs a presenter that shows a real box titled "Tirvasso"; tests
// install one that records the text and answers; without any, texts go to standard error.

#include <QString>
#include <functional>

enum class MessageBoxButtons { Ok, YesNo };
enum class MessageBoxAnswer { Ok, Yes, No };

using MessageBoxPresenter = std::function<MessageBoxAnswer(const QString& text, MessageBoxButtons buttons)>;

// Shows the text with an OK button only.
void ShowMessageBox(const QString& text);
// Asks a yes/no question; the console presenter answers No.
MessageBoxAnswer AskYesNo(const QString& text);

// Installs a presenter and returns the one it replaces; an empty one restores the console presenter.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);
