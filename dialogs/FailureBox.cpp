#include "dialogs/FailureBox.h"

#include "platform/log/FailureMessage.h"

void ShowFailure(const MessageBoxPresenter& presenter, const QString& line, CRunLog* log) {
    presenter.Show(FailureLine(line, log), FailureDetails(TakeFailureCause(log), log));
}
