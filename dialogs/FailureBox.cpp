/*
 * Tells a failure in a box, taking the logged cause only for lines that send the user there.
 */
#include "dialogs/FailureBox.h"

#include "platform/log/FailureMessage.h"

void ShowFailure(const MessageBoxPresenter& presenter, const QString& line, CRunLog* log) {
    if (!SendsToTheRunLog(line)) {
        presenter.Show(line);
        return;
    }
    presenter.Show(FailureLine(line, log), FailureDetails(TakeFailureCause(log), log));
}
