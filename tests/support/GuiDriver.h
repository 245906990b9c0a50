#pragma once
// Drives modal windows in tests: every dialog the program runs is handed to the next scripted
// step instead of a modal loop; message boxes are recorded and answered.

#include "platform/MessageBoxes.h"
#include "skin/ModalDialog.h"

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>

class GuiDriver {
public:
    using Step = std::function<int(QDialog&)>;

    GuiDriver();
    ~GuiDriver();

    // The next dialog run goes to this step; its return value is the dialog's result.
    void Expect(Step step) { steps_.push_back(std::move(step)); }
    // Answers for yes/no questions, in order; without one the answer is No.
    void AnswerNext(MessageBoxAnswer answer) { answers_.push_back(answer); }

    QStringList boxes;        // texts of every message box shown
    QStringList dialogsRun;   // class names of every dialog run
    int UnusedSteps() const { return static_cast<int>(steps_.size()); }

    // Finds a child control by its template id.
    template <typename T>
    static T* Control(QDialog& dialog, int id);

    // Presses the dialog's push button with that id (1 = OK/Select/Connect, 2 = Close/Cancel).
    static int Press(QDialog& dialog, int id);

private:
    std::deque<Step> steps_;
    std::deque<MessageBoxAnswer> answers_;
    MessageBoxPresenter previousPresenter_;
    ModalRunner previousRunner_;
};

#include "platform/ControlIds.h"

#include <QPushButton>

template <typename T>
T* GuiDriver::Control(QDialog& dialog, int id) {
    return FindControl<T>(&dialog, id);
}
