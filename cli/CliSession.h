#pragma once
// What the commands share: the connection, the failure they end with, and the column they work on.

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "db/Catalog.h"
#include "db/DbSession.h"

#include <QJsonObject>

#include <cstdint>
#include <optional>

namespace cli {

CliResult Failure(const QString& message);
// One object as one line of --json output.
QString JsonLine(const QJsonObject& object);
// The line for a catalog list that could not be made.
QString CatalogFailureLine(CatalogFailure failure);
// The line for a database failure whose record went to the run log.
extern const QString kQueryFailedLine;

// Fills in from [client] of ~/.my.cnf what the command line leaves out: the login, the server and
// its port (the command line wins, as with the mariadb client).
void ApplyMyCnfDefaults(CliOptions& options);

// Connects the session as the connection dialog would; the reason on failure in *why. The
// password: TIRVASSO_PASSWORD; else for MySQL the option file's, for PostgreSQL whatever libpq
// finds itself (PGPASSWORD, the password file); else asked for when sinks can ask.
bool Connect(const CliOptions& options, DbSession& session, const CliSinks& sinks, QString* why);

// The table's catalog id (SQL Server; -1 elsewhere) and the column's kind, as the list dialogs
// give them; the reason in *why when the table or the column is not there.
struct ChosenColumn {
    std::int32_t tableId = -1;
    std::int32_t mediaKind = -1;
};
std::optional<ChosenColumn> ResolveColumn(const CliOptions& options, DbSession& session, QString* why);

}  // namespace cli
