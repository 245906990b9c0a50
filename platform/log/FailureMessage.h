#pragma once
// A failure told to the user: the program's own line first, then in the box's details why it
// happened (the cause the run log kept: the driver's message, SQLSTATE and native code) and where
// the run log is. A line that sends the user to the run log loses that part when no log is
// written (no folder for it is set up), and no detail names one.

#include "platform/MessageBoxes.h"

#include <QString>

class CRunLog;

// The line as shown: line itself, or without its " - see Tirvasso log file for details" when log
// writes nowhere (or is null).
QString FailureLine(const QString& line, const CRunLog* log);
// The details: the cause (may be empty), then "Run log: PATH" when the log writes somewhere.
QString FailureDetails(const QString& cause, const CRunLog* log);
// Shows FailureLine in a box with FailureDetails, the cause taken from the log.
void ShowFailure(const MessageBoxPresenter& presenter, const QString& line, CRunLog* log);
