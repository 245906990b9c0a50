#pragma once
// The commands of tirvasso-cli, apart from the process set-up so tests can drive them.

#include <QString>
#include <QStringList>
#include <QTextStream>

struct CliResult {
    int exitCode = 0;
    QString output;  // lines for standard output
    QString error;   // one line for standard error when exitCode is not 0
};

// Runs one command line (without the program name). The password comes from TIRVASSO_PASSWORD.
CliResult RunCli(const QStringList& arguments);

// The usage text.
QString CliUsage();
