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
    std::int32_t position = 0;  // 1-based; 0 when not given
    QStringList files;
    // --tls MODE and --tls-ca FILE; without them the mode kept for the server applies.
    std::optional<ado::Encryption> encryption;
    std::optional<QString> caFile;
};

// The options, or the problem with them (std::nullopt when they are fine).
std::optional<QString> ParseCliOptions(const QStringList& arguments, CliOptions& options);
