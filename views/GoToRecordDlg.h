#pragma once
// Ctrl+G: asks for the record to show, by its position or, where the table has a one-column key,
// by its key value. The dialog stays open on input that names no record, after the box that says
// why, so the user can mend it; it ends with OK only once the record was found.

#include "platform/MessageBoxes.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace go_to_ids {
constexpr int Input = 2101, ByPosition = 2102, ByKey = 2103, Prompt = 2104, Ok = 1, Cancel = 2;
}

class GoToRecordDlg : public QDialog {
    Q_OBJECT
public:
    // Tries the input: empty when the record was found (and shown), else why not.
    using Attempt = std::function<QString(bool byKey, const QString& input)>;

    GoToRecordDlg(long count, bool offersKey, Attempt attempt, MessageBoxPresenter presenter, QWidget* parent = nullptr);

    int DoModal();
    void OnOK();

private:
    void ShowPrompt();

    long count_;
    Attempt attempt_;
    MessageBoxPresenter presenter_;
    QLabel* prompt_ = nullptr;
    QLineEdit* input_ = nullptr;
    QRadioButton* byPosition_ = nullptr;
    QRadioButton* byKey_ = nullptr;
};
