#pragma once
// The commands of tirvasso-cli, apart from the process set-up so tests can drive them.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Exit statuses, as scripts read them.
enum CliExit : int { kCliDone = 0, kCliFailed = 1, kCliUsage = 2 };

struct CliResult {
    int exitCode = kCliDone;
    QString error;  // one line for standard error when exitCode is not 0
};

// Where a command's lines go as they come: results to out, skipped records to err. progress
// replaces the one progress line (an empty text clears it); it may do nothing. askPassword asks
// for the password without echo; empty when there is no one to ask.
struct CliSinks {
    std::function<void(const QString& line)> out;
    std::function<void(const QString& line)> err;
    std::function<void(const QString& text)> progress = [](const QString&) {};
    std::function<std::optional<QString>()> askPassword;
};

class DbSession;

// Runs one command line (without the program name) on the session. The password comes from
// TIRVASSO_PASSWORD, else the client's own files, else askPassword.
CliResult RunCli(DbSession& session, const QStringList& arguments, const CliSinks& sinks);

// The usage text.
QString CliUsage();
