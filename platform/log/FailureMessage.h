#pragma once
// The texts of a failure told to the user: the program's own line first, then as details why it
// happened (the cause the run log kept: the driver's message, SQLSTATE and native code) and where
// the run log is. A line that sends the user to the run log loses that part when no log is
// written (no folder for it is set up), and no detail names one. (The box that shows them is the
// window's: dialogs/FailureBox.h.)

#include <QString>

class CRunLog;

// Whether the line is one that sends the user to the run log for the cause: a failure's line.
bool SendsToTheRunLog(const QString& line);
// The line as shown: line itself, or without its " - see Tirvasso log file for details" when log
// writes nowhere (or is null).
QString FailureLine(const QString& line, const CRunLog* log);
// The details: the cause (may be empty), then "Run log: PATH" when the log writes somewhere.
QString FailureDetails(const QString& cause, const CRunLog* log);
// The cause the log kept for the latest failure, taken (empty without a log).
QString TakeFailureCause(CRunLog* log);
