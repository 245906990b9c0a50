#include "cli/CliCommands.h"

#include "db/Catalog.h"
#include "db/Connect.h"
#include "db/DbSession.h"
#include "platform/MessageBoxes.h"

#include <optional>

namespace {

struct Options {
    std::int32_t kind = SqlServer;
    QString server;
    QString login;
    bool windowsAuth = false;
    QString command;
    QString database;
    QString table;
};

// Collects what the database layer would show in a box, for the one line on standard error.
class BoxRecorder {
public:
    BoxRecorder() {
        previous_ = SetMessageBoxPresenter([this](const QString& text, MessageBoxButtons) {
            last_ = text;
            return MessageBoxAnswer::Ok;
        });
    }
    ~BoxRecorder() { SetMessageBoxPresenter(previous_); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;
    const QString& Last() const { return last_; }

private:
    MessageBoxPresenter previous_;
    QString last_;
};

CliResult Failure(const QString& message) {
    CliResult result;
    result.exitCode = 1;
    result.error = message;
    return result;
}

std::optional<QString> Parse(const QStringList& arguments, Options& options) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        auto value = [&](const char* name) -> std::optional<QString> {
            if (i + 1 >= arguments.size()) return std::nullopt;
            Q_UNUSED(name);
            return arguments[++i];
        };
        if (argument == QLatin1String("--kind")) {
            const std::optional<QString> kind = value("--kind");
            if (!kind) return QStringLiteral("--kind needs a value");
            if (*kind == QLatin1String("sqlserver")) options.kind = SqlServer;
            else if (*kind == QLatin1String("mysql")) options.kind = MySql;
            else if (*kind == QLatin1String("sqlite")) options.kind = Sqlite;
            else return QStringLiteral("unknown server kind: ") + *kind;
        } else if (argument == QLatin1String("--server") || argument == QLatin1String("--login") ||
                   argument == QLatin1String("--database") || argument == QLatin1String("--table")) {
            const std::optional<QString> given = value(nullptr);
            if (!given) return argument + QStringLiteral(" needs a value");
            if (argument == QLatin1String("--server")) options.server = *given;
            else if (argument == QLatin1String("--login")) options.login = *given;
            else if (argument == QLatin1String("--database")) options.database = *given;
            else options.table = *given;
        } else if (argument == QLatin1String("--windows-auth")) {
            options.windowsAuth = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            return QStringLiteral("unknown option: ") + argument;
        } else if (options.command.isEmpty()) {
            options.command = argument;
        } else {
            return QStringLiteral("unexpected argument: ") + argument;
        }
    }
    if (options.server.isEmpty()) return QStringLiteral("--server is missing");
    if (options.command.isEmpty()) return QStringLiteral("no command given");
    if (options.command != QLatin1String("databases") && options.command != QLatin1String("tables") &&
        options.command != QLatin1String("columns"))
        return QStringLiteral("unknown command: ") + options.command;
    if ((options.command == QLatin1String("tables") || options.command == QLatin1String("columns")) && options.database.isEmpty())
        return QStringLiteral("--database is missing");
    if (options.command == QLatin1String("columns") && options.table.isEmpty()) return QStringLiteral("--table is missing");
    return std::nullopt;
}

bool Connect(const Options& options, BoxRecorder& boxes, QString* why) {
    DbSessionState& session = DbSession();
    session.serverName = options.server;
    const QString password = qEnvironmentVariable("TIRVASSO_PASSWORD");
    std::int32_t connected = 0;
    if (options.kind == SqlServer)
        connected = ConnectSqlServer(session.connection, options.server, options.windowsAuth ? 1 : 0, options.login, password);
    else if (options.kind == MySql)
        connected = ConnectMySql(session.connection, options.server, options.login, password);
    else
        connected = ConnectSqlite(session.connection, options.server);
    if (connected) {
        session.serverKind = options.kind;
        return true;
    }
    *why = boxes.Last() + QStringLiteral(" (") + LastConnectFailureText() + QLatin1Char(')');
    return false;
}

}  // namespace

QString CliUsage() {
    return QStringLiteral(
        "usage: tirvasso-cli [--kind sqlserver|mysql|sqlite] --server S [--login U] [--windows-auth] COMMAND\n"
        "commands: databases | tables --database D | columns --database D --table T\n"
        "the password is read from the environment variable TIRVASSO_PASSWORD");
}

CliResult RunCli(const QStringList& arguments) {
    Options options;
    if (const std::optional<QString> problem = Parse(arguments, options))
        return Failure(QStringLiteral("tirvasso-cli: ") + *problem + QStringLiteral(" (see --help)"));

    BoxRecorder boxes;
    QString why;
    if (!Connect(options, boxes, &why)) return Failure(why);

    const QString queryFailed = QStringLiteral("Error occured - see Tirvasso log file for details");
    CliResult result;
    std::optional<QList<CatalogRow>> rows;
    if (options.command == QLatin1String("databases")) {
        rows = ListDatabases();
    } else if (options.command == QLatin1String("tables")) {
        rows = ListTables(options.database);
    } else {
        std::int32_t tableId = -1;
        if (DbSession().serverKind == SqlServer) {
            // The column statement asks for the table's catalog id, which the table list gives.
            const std::optional<QList<CatalogRow>> tables = ListTables(options.database);
            if (!tables) return Failure(boxes.Last().isEmpty() ? queryFailed : boxes.Last());
            bool found = false;
            for (const CatalogRow& table : *tables)
                if (table.name == options.table) {
                    tableId = table.itemValue;
                    found = true;
                }
            if (!found) return Failure(QStringLiteral("tirvasso-cli: no user table ") + options.table + QStringLiteral(" in ") + options.database);
        }
        rows = ListMediaColumns(options.database, tableId, options.table);
        if (rows)
            for (const CatalogRow& row : *rows) result.output += row.name + QLatin1Char('\t') + QString::number(row.itemValue) + QLatin1Char('\n');
        if (rows) return result;
    }
    if (!rows) return Failure(boxes.Last().isEmpty() ? queryFailed : boxes.Last());
    for (const CatalogRow& row : *rows) result.output += row.name + QLatin1Char('\n');
    return result;
}
