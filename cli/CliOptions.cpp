#include "cli/CliOptions.h"

#include "db/DbSession.h"

namespace {

struct CommandRule {
    const char* name;
    bool needsServer;
    bool needsDatabase, needsTable, needsColumn, needsOut, needsPosition;
    int files;  // -1: one or more, 0: none, 1: exactly one
};

constexpr CommandRule kCommands[] = {
    {"databases", true, false, false, false, false, false, 0}, {"tables", true, true, false, false, false, false, 0},
    {"columns", true, true, true, false, false, false, 0},     {"sniff", false, false, false, false, false, false, -1},
    {"export", true, true, true, true, true, false, 0},        {"insert", true, true, true, true, false, false, 1},
    {"update", true, true, true, true, false, true, 1},        {"delete", true, true, true, false, false, true, 0},
    {"count", true, true, true, false, false, false, 0},       {"save", true, true, true, true, true, true, 0},
};

const CommandRule* FindCommand(const QString& name) {
    for (const CommandRule& rule : kCommands)
        if (name == QLatin1String(rule.name)) return &rule;
    return nullptr;
}

}  // namespace

std::optional<QString> ParseCliOptions(const QStringList& arguments, CliOptions& options) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool takesValue = argument == QLatin1String("--kind") || argument == QLatin1String("--server") ||
                                argument == QLatin1String("--login") || argument == QLatin1String("--database") ||
                                argument == QLatin1String("--table") || argument == QLatin1String("--column") ||
                                argument == QLatin1String("--out") || argument == QLatin1String("--position") ||
                                argument == QLatin1String("--tls") || argument == QLatin1String("--tls-ca");
        if (takesValue) {
            if (i + 1 >= arguments.size()) return argument + QStringLiteral(" needs a value");
            const QString& value = arguments[++i];
            if (argument == QLatin1String("--kind")) {
                if (value == QLatin1String("sqlserver"))
                    options.kind = SqlServer;
                else if (value == QLatin1String("mysql"))
                    options.kind = MySql;
                else if (value == QLatin1String("sqlite"))
                    options.kind = Sqlite;
                else if (value == QLatin1String("postgresql"))
                    options.kind = PostgreSql;
                else
                    return QStringLiteral("unknown server kind: ") + value;
            } else if (argument == QLatin1String("--server")) {
                options.server = value;
            } else if (argument == QLatin1String("--login")) {
                options.login = value;
            } else if (argument == QLatin1String("--database")) {
                options.database = value;
            } else if (argument == QLatin1String("--table")) {
                options.table = value;
            } else if (argument == QLatin1String("--column")) {
                options.column = value;
            } else if (argument == QLatin1String("--out")) {
                options.out = value;
            } else if (argument == QLatin1String("--tls")) {
                options.encryption = ado::EncryptionFromName(value);
                if (!options.encryption)
                    return QStringLiteral("--tls must be disable, prefer, require, verify-ca or verify-full");
            } else if (argument == QLatin1String("--tls-ca")) {
                options.caFile = value;
            } else {
                bool ok = false;
                options.position = value.toInt(&ok);
                if (!ok || options.position < 1) return QStringLiteral("--position must be a record number from 1");
            }
        } else if (argument == QLatin1String("--windows-auth")) {
            options.windowsAuth = true;
        } else if (argument == QLatin1String("--ascii")) {
            options.ascii = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            return QStringLiteral("unknown option: ") + argument;
        } else if (options.command.isEmpty()) {
            options.command = argument;
        } else {
            options.files << argument;
        }
    }
    if (options.command.isEmpty()) {
        if (options.server.isEmpty()) return QStringLiteral("--server is missing");
        return QStringLiteral("no command given");
    }
    const CommandRule* rule = FindCommand(options.command);
    if (!rule) return QStringLiteral("unknown command: ") + options.command;
    if (rule->needsServer && options.server.isEmpty()) return QStringLiteral("--server is missing");
    if (rule->needsDatabase && options.database.isEmpty()) return QStringLiteral("--database is missing");
    if (rule->needsTable && options.table.isEmpty()) return QStringLiteral("--table is missing");
    if (rule->needsColumn && options.column.isEmpty()) return QStringLiteral("--column is missing");
    if (rule->needsOut && options.out.isEmpty()) return QStringLiteral("--out is missing");
    if (rule->needsPosition && options.position < 1) return QStringLiteral("--position is missing");
    if (rule->files == 0 && !options.files.isEmpty()) return QStringLiteral("unexpected argument: ") + options.files.first();
    if (rule->files == 1 && options.files.size() != 1) return QStringLiteral("one FILE is needed");
    if (rule->files == -1 && options.files.isEmpty()) return QStringLiteral("no FILE given");
    return std::nullopt;
}
