#pragma once
// A failure told in a box: the program's line, and in the box's details the cause the run log kept
// and where the log is (see platform/log/FailureMessage.h).

#include "platform/MessageBoxes.h"

#include <QString>

class CRunLog;

// Shows FailureLine(line, log) with FailureDetails of the cause taken from the log. A line that is no
// failure's (it does not send the user to the run log: "Not connected !") is shown as it is.
void ShowFailure(const MessageBoxPresenter& presenter, const QString& line, CRunLog* log);
