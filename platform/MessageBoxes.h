#pragma once
// How the program tells the user something in a box. There is no presenter for the process as a
// whole: each object that shows boxes is handed one by its owner (the viewer window gets the real
// boxes, the dialogs it opens get the window's, a test hands in one that records), so two windows
// in one process never show through each other's.

#include <QString>
#include <functional>

enum class MessageBoxButtons { Ok, YesNo };
enum class MessageBoxAnswer { Ok, Yes, No };

class MessageBoxPresenter {
public:
    // details: more about the text for whoever asks (a box's details), empty when there is none.
    using Present = std::function<MessageBoxAnswer(const QString& text, MessageBoxButtons buttons, const QString& details)>;

    // present shows the text and gives the user's answer. Without one the text goes to standard
    // error and a question is answered No: a box is never dropped unseen, and nothing is assumed.
    explicit MessageBoxPresenter(Present present);

    // Shows the text with an OK button only.
    void Show(const QString& text) const;
    // The same, with details that say more (why a failure happened); they never replace the text.
    void Show(const QString& text, const QString& details) const;
    // Asks a yes/no question.
    MessageBoxAnswer AskYesNo(const QString& text) const;

private:
    Present present_;
};
