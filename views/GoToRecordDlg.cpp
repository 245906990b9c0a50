/*
 * Builds a small question out of standard widgets and hands the typed text, unparsed, to the
 * attempt_ callback, which does the checking. The callback's answer steers the dialog: an empty
 * string closes it, other text goes to the presenter. The radio buttons decide both the prompt and
 * the flag passed with the text, and ShowPrompt keeps the prompt in step with them.
 */
#include "views/GoToRecordDlg.h"

#include "platform/ControlIds.h"
#include "skin/ModalDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Plain, like the full view and the thumbnails: a small question in the desktop's own look, which
// follows the desktop's palette and scale where the fixed skin artwork cannot.
GoToRecordDlg::GoToRecordDlg(long count, bool offersKey, Attempt attempt, MessageBoxPresenter presenter, QWidget* parent)
    : QDialog(parent), count_(count), attempt_(std::move(attempt)), presenter_(std::move(presenter)) {
    setWindowTitle(tr("Go to record - Tirvasso"));
    auto* layout = new QVBoxLayout(this);
    prompt_ = new QLabel(this);
    prompt_->setTextFormat(Qt::PlainText);
    SetControlId(prompt_, go_to_ids::Prompt);
    layout->addWidget(prompt_);

    byPosition_ = new QRadioButton(tr("&Record number"), this);
    byKey_ = new QRadioButton(tr("&Key value"), this);
    SetControlId(byPosition_, go_to_ids::ByPosition);
    SetControlId(byKey_, go_to_ids::ByKey);
    byPosition_->setChecked(true);
    auto* choice = new QHBoxLayout;
    choice->addWidget(byPosition_);
    choice->addWidget(byKey_);
    choice->addStretch();
    layout->addLayout(choice);
    // The buttons show or hide together. Without a key, byPosition_, checked above, stays the
    // choice, so OnOK passes false for byKey.
    byKey_->setVisible(offersKey);
    byPosition_->setVisible(offersKey);

    input_ = new QLineEdit(this);
    input_->setMaxLength(400);
    SetControlId(input_, go_to_ids::Input);
    input_->setAccessibleName(tr("Record number or key value"));
    prompt_->setBuddy(input_);
    layout->addWidget(input_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetControlId(buttons->button(QDialogButtonBox::Ok), go_to_ids::Ok);
    SetControlId(buttons->button(QDialogButtonBox::Cancel), go_to_ids::Cancel);
    layout->addWidget(buttons);
    // OK does not end the dialog by itself: only a record found does.
    connect(buttons, &QDialogButtonBox::accepted, this, &GoToRecordDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Sibling radio buttons exclude each other, so byPosition_ changes state on a switch in either
    // direction and one connection is enough. It was checked before this connection existed, hence
    // the direct ShowPrompt call for the first text.
    connect(byPosition_, &QRadioButton::toggled, this, &GoToRecordDlg::ShowPrompt);
    ShowPrompt();
    input_->setFocus();
    setMinimumWidth(320);
}

void GoToRecordDlg::ShowPrompt() {
    if (byKey_->isChecked())
        prompt_->setText(tr("Key value of the record to show:"));
    else
        prompt_->setText(count_ > 0 ? tr("Number of the record to show (1 to %1):").arg(count_)
                                    : tr("The table has no records."));
    input_->setFocus();
}

int GoToRecordDlg::DoModal() { return RunModal(*this); }

void GoToRecordDlg::OnOK() {
    const QString refusal = attempt_(byKey_->isChecked(), input_->text());
    if (refusal.isEmpty()) {
        accept();
        return;
    }
    presenter_.Show(refusal);
    // The refused text stays but is selected, so typing replaces it.
    input_->selectAll();
    input_->setFocus();
}
