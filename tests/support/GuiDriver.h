#pragma once
// Drives modal windows in tests: every dialog the program runs is handed to the next scripted
// step instead of a modal loop. The driver is also the test's box recorder: hand Presenter() to
// the window or dialog under test, and its boxes are recorded and answered.

#include "skin/ModalDialog.h"
#include "tests/support/BoxRecorder.h"

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>

class GuiDriver : public BoxRecorder {
public:
    using Step = std::function<int(QDialog&)>;

    GuiDriver();
    ~GuiDriver();

    // The next dialog run goes to this step; its return value is the dialog's result.
    void Expect(Step step) { steps_.push_back(std::move(step)); }

    QStringList dialogsRun;  // class names of every dialog run
    int UnusedSteps() const { return static_cast<int>(steps_.size()); }

    // Finds a child control by its template id.
    template <typename T>
    static T* Control(QDialog& dialog, int id);

    // Presses the dialog's push button with that id (1 = OK/Select/Connect, 2 = Close/Cancel).
    static int Press(QDialog& dialog, int id);
    // Clicks a control as a user does, with the mouse: a check box or radio button on its
    // indicator, anything else in its middle.
    static void Click(QDialog& dialog, int id);
    // The step for a file chooser: path chosen and accepted; *filters gets the chooser's filters.
    static Step PickFile(const QString& path, QStringList* filters = nullptr);

private:
    std::deque<Step> steps_;
    ModalRunner previousRunner_;
};

#include "platform/ControlIds.h"

#include <QPushButton>

template <typename T>
T* GuiDriver::Control(QDialog& dialog, int id) {
    return FindControl<T>(&dialog, id);
}
