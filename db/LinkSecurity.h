#pragma once
// The encryption setting of one server, as the user chose it: kept per server under
// "Software\Tirvasso" next to "LastSQLServer", offered again by the connection dialog, and taken
// by a command-line connect that names no mode of its own.

#include "db/ado/Encryption.h"

#include <QString>

#include <cstdint>

struct LinkSecurity {
    ado::Encryption encryption = ado::kDefaultEncryption;
    QString caFile;  // trusted CAs for the verify modes; empty for the system's store
    bool operator==(const LinkSecurity&) const = default;
};

// The setting kept for this server (as typed, "host:port" and all); the default (prefer, the
// system's CAs) when none is kept or what is kept is not a mode.
LinkSecurity ReadLinkSecurity(const QString& server);
// False when the registry cannot be written.
bool StoreLinkSecurity(const QString& server, const LinkSecurity& security);

// The registry value names for the server's mode and CA file: "Encryption.SERVER" and
// "EncryptionCaFile.SERVER", the server name percent-encoded (any character may stand in it).
QString EncryptionValueName(const QString& server);
QString CaFileValueName(const QString& server);

// How a connect's link was protected, as the "Connected to:" tooltip tells it after the server's
// name: " (encrypted, certificate verified)", " (encrypted, certificate not verified)",
// " (not encrypted)"; empty for SQLite's local files.
QString LinkProtectionText(std::int32_t kind, ado::LinkProtection protection);
