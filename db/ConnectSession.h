#pragma once
// Connecting a session to the server the user named, on the session's worker, as the connection
// dialog and the command-line preselection do.

#include "db/LinkSecurity.h"

#include <QString>
#include <cstdint>
#include <optional>

class DbSession;
enum class ConnectFailure;

// Connects the session on its worker: 1 connected, 0 failed (logged; the session is left with the
// new connection object, closed), std::nullopt cancelled (the session as it was: the connect ran on
// a connection object of its own). The old connection is closed once the new attempt has ended.
// The caller tells the user of a failure (ConnectFailedText, or DriverMissingText when *failure,
// when given, says the driver is not installed). link: how the link is protected.
std::optional<std::int32_t> ConnectSession(DbSession& session, std::int32_t kind, const QString& server, std::int32_t integrated,
                                           const QString& login, const QString& password, ConnectFailure* failure = nullptr,
                                           const LinkSecurity& link = {});

// What the user is told when a connect failed.
QString ConnectFailedText();
