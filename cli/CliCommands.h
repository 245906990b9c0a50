#pragma once
// The commands of tirvasso-cli, apart from the process set-up so tests can drive them.

#include <QString>
#include <QStringList>
#include <functional>

struct CliResult {
    int exitCode = 0;
    QString error;  // one line for standard error when exitCode is not 0
};

// Where a command's lines go as they come: results to out, progress and skipped records to err.
struct CliSinks {
    std::function<void(const QString& line)> out;
    std::function<void(const QString& line)> err;
};

class DbSession;

// Runs one command line (without the program name) on the session. The password comes from
// TIRVASSO_PASSWORD.
CliResult RunCli(DbSession& session, const QStringList& arguments, const CliSinks& sinks);

// The usage text.
QString CliUsage();
