#pragma once
// The command line of tirvasso-cli: connection options, one command, its options and files.

#include "db/LinkSecurity.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

struct CliOptions {
    std::int32_t kind = 1;  // SqlServer
    QString server;
    QString login;
    bool windowsAuth = false;
    QString command;
    QString database;
    QString table;
    QString column;
    QString out;
    bool ascii = false;
    bool json = false;          // results as one JSON object per line
    bool help = false;          // --help: the usage (of the command, when one is named) instead of a run
    std::int32_t position = 0;  // 1-based; 0 when not given
    QStringList files;
    // --tls MODE and --tls-ca FILE; without them the mode kept for the server applies.
    std::optional<ado::Encryption> encryption;
    std::optional<QString> caFile;
};

// The options, or the problem with them (std::nullopt when they are fine). With --help only the
// command's name is checked.
std::optional<QString> ParseCliOptions(const QStringList& arguments, CliOptions& options);
// Its two steps: reading the words (unknown options and commands, values that do not parse) and
// checking that the command has what it needs. Defaults from elsewhere go in between.
std::optional<QString> ReadCliArguments(const QStringList& arguments, CliOptions& options);
std::optional<QString> CheckCliOptions(const CliOptions& options);

// The usage: every command with a line each, or one command's fuller text (std::nullopt for a
// command that does not exist).
QString CliUsageText();
std::optional<QString> CommandUsageText(const QString& command);

// Whether the command connects to a server (all but sniff).
bool CommandNeedsServer(const QString& command);
