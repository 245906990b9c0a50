#include "cli/CliCommands.h"

#include "cli/CliSession.h"
#include "cli/RecordCommands.h"
#include "db/Catalog.h"
#include "db/DbSession.h"

#include <optional>

using namespace cli;

QString CliUsage() {
    return QStringLiteral(
        "usage: tirvasso-cli [--kind sqlserver|mysql|sqlite|postgresql] --server S [--login U] [--windows-auth]\n"
        "                    [--tls disable|prefer|require|verify-ca|verify-full] [--tls-ca FILE] COMMAND\n"
        "commands:\n"
        "  databases\n"
        "  tables --database D\n"
        "  columns --database D --table T\n"
        "  sniff FILE...                      (no server needed)\n"
        "  export --database D --table T --column C --out DIR [--ascii]\n"
        "  insert --database D --table T --column C FILE\n"
        "  update --database D --table T --column C --position N FILE\n"
        "  delete --database D --table T --position N\n"
        "  count --database D --table T\n"
        "  save --database D --table T --column C --position N --out FILE [--ascii]\n"
        "the password is read from the environment variable TIRVASSO_PASSWORD\n"
        "without --tls the mode kept for the server applies (prefer when none is kept)\n"
        "tirvasso-cli --help shows this text, tirvasso-cli --version the version");
}

namespace {

CliResult ListCatalog(const CliOptions& options, DbSession& session, const CliSinks& sinks) {
    std::optional<QList<CatalogRow>> rows;
    CatalogFailure failure = CatalogFailure::None;
    const bool columns = options.command == QLatin1String("columns");
    if (options.command == QLatin1String("databases")) {
        rows = ListDatabases(session, &failure);
    } else if (options.command == QLatin1String("tables")) {
        rows = ListTables(session, options.database, &failure);
    } else {
        QString why;
        const std::optional<ChosenColumn> table = ResolveColumn(options, session, &why);
        if (!table) return Failure(why);
        rows = ListMediaColumns(session, options.database, table->tableId, options.table, &failure);
    }
    if (!rows) return Failure(CatalogFailureLine(failure));
    for (const CatalogRow& row : *rows)
        sinks.out(columns ? row.name + QLatin1Char('\t') + QString::number(row.itemValue) : row.name);
    return {};
}

}  // namespace

CliResult RunCli(DbSession& session, const QStringList& arguments, const CliSinks& sinks) {
    CliOptions options;
    if (const std::optional<QString> problem = ParseCliOptions(arguments, options))
        return Failure(QStringLiteral("tirvasso-cli: ") + *problem + QStringLiteral(" (see --help)"));
    if (options.command == QLatin1String("sniff")) return SniffFiles(options, session, sinks);

    QString why;
    if (!Connect(options, session, &why)) return Failure(why);

    const QString& command = options.command;
    if (command == QLatin1String("databases") || command == QLatin1String("tables") || command == QLatin1String("columns"))
        return ListCatalog(options, session, sinks);
    if (command == QLatin1String("export")) return ExportRecords(options, session, sinks);
    if (command == QLatin1String("insert") || command == QLatin1String("update")) return StoreRecord(options, session, sinks);
    if (command == QLatin1String("delete")) return DeleteRecord(options, session, sinks);
    if (command == QLatin1String("count")) return CountRecords(options, session, sinks);
    return SaveRecord(options, session, sinks);
}
