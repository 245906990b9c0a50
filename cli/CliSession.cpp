#include "cli/CliSession.h"

#include "db/Catalog.h"
#include "db/Connect.h"
#include "db/DbSession.h"
#include "db/ado/ConnectionText.h"

namespace cli {

namespace {
const QString kQueryFailed = QStringLiteral("Error occured - see Tirvasso log file for details");
}

BoxRecorder::BoxRecorder() {
    previous_ = SetMessageBoxPresenter([this](const QString& text, MessageBoxButtons buttons) {
        last_ = text;
        // Questions are answered by the command line itself, never here.
        return buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
    });
}

BoxRecorder::~BoxRecorder() { SetMessageBoxPresenter(previous_); }

CliResult Failure(const QString& message) {
    CliResult result;
    result.exitCode = 1;
    result.error = message;
    return result;
}

CliResult BoxFailure(const BoxRecorder& boxes, const QString& fallback) {
    return Failure(boxes.Last().isEmpty() ? (fallback.isEmpty() ? kQueryFailed : fallback) : boxes.Last());
}

bool Connect(const CliOptions& options, BoxRecorder& boxes, QString* why) {
    DbSessionState& session = DbSession();
    session.serverName = options.server;
    QString password = qEnvironmentVariable("TIRVASSO_PASSWORD");
    qunsetenv("TIRVASSO_PASSWORD");
    std::int32_t connected = 0;
    if (options.kind == SqlServer)
        connected = ConnectSqlServer(session.connection, options.server, options.windowsAuth ? 1 : 0, options.login, password);
    else if (options.kind == MySql)
        connected = ConnectMySql(session.connection, options.server, options.login, password);
    else
        connected = ConnectSqlite(session.connection, options.server);
    // The layer keeps no copy; this one goes as well.
    ado::ForgetSecret(password);
    if (connected) {
        session.serverKind = options.kind;
        return true;
    }
    *why = boxes.Last() + QStringLiteral(" (") + LastConnectFailureText() + QLatin1Char(')');
    return false;
}

std::optional<ChosenColumn> ResolveColumn(const CliOptions& options, const BoxRecorder& boxes, QString* why) {
    ChosenColumn chosen;
    const std::optional<QList<CatalogRow>> tables = ListTables(options.database);
    if (!tables) {
        *why = boxes.Last().isEmpty() ? kQueryFailed : boxes.Last();
        return std::nullopt;
    }
    bool tableFound = false;
    for (const CatalogRow& table : *tables)
        if (table.name == options.table) {
            chosen.tableId = table.itemValue;
            tableFound = true;
        }
    if (!tableFound) {
        *why = QStringLiteral("tirvasso-cli: no user table ") + options.table + QStringLiteral(" in ") + options.database;
        return std::nullopt;
    }
    if (options.column.isEmpty()) return chosen;
    const std::optional<QList<CatalogRow>> columns = ListMediaColumns(options.database, chosen.tableId, options.table);
    if (!columns) {
        *why = boxes.Last().isEmpty() ? kQueryFailed : boxes.Last();
        return std::nullopt;
    }
    for (const CatalogRow& column : *columns)
        if (column.name == options.column) chosen.mediaKind = column.itemValue;
    if (chosen.mediaKind < 0) {
        *why = QStringLiteral("tirvasso-cli: no media column ") + options.column + QStringLiteral(" in ") + options.table;
        return std::nullopt;
    }
    return chosen;
}

}  // namespace cli
