#include "db/Catalog.h"

#include "db/ComErrorReport.h"
#include "db/DbSession.h"
#include "db/ado/FieldLimits.h"
#include "db/ado/Identifier.h"

#include <functional>

namespace {

// Where a statement's answer keeps the name and, when there is one, the second value (1-based).
struct AnswerLayout {
    int name = 1;
    int second = 0;
};

bool ConnectionUsable(const DbSession& session) { return session.connection && session.connection->State() == ado::adStateOpen; }

// A PostgreSQL connection sees the catalog of its own database only: it moves to the one listed.
// Names longer than their limits go nowhere, on every kind.
bool OnDatabase(const DbSession& session, const QString& database, CatalogFailure* failure, const QString& table = QString()) {
    try {
        ado::RequireWithinLimit(ado::LimitedField::Database, database);
        ado::RequireWithinLimit(ado::LimitedField::Table, table);
        if (session.serverKind == PostgreSql) session.connection->SetDefaultDatabase(database);
        return true;
    } catch (const ComError& error) {
        ReportComError(session.runLog, error);
        if (failure) *failure = CatalogFailure::StatementFailed;
        return false;
    }
}

std::nullopt_t Fail(CatalogFailure* failure, CatalogFailure why) {
    if (failure) *failure = why;
    return std::nullopt;
}

// Runs the statement forward-only and read-only and makes entries of the rows that pass.
// rowRule gets the name field and the second field (nullptr when not bound) and gives the entry's
// item value, or nothing to skip the row.
std::optional<QList<CatalogRow>> RunCatalog(const DbSession& session, CatalogFailure* failure, const QString& statement,
                                            AnswerLayout layout,
                                            const std::function<std::optional<std::int32_t>(ado::Field&, ado::Field*)>& rowRule) {
    auto recordset = std::make_shared<ado::Recordset>();
    try {
        recordset->Open(statement, session.connection, ado::adOpenForwardOnly, ado::adLockReadOnly, ado::adCmdText);
        QList<CatalogRow> rows;
        while (!recordset->EOF()) {
            ado::Field& name = recordset->FieldAt(layout.name - 1);
            ado::Field* second = layout.second > 0 ? &recordset->FieldAt(layout.second - 1) : nullptr;
            if (name.BoundStatus(kCatalogNameBuffer) == ado::adFldOK) {
                if (const std::optional<std::int32_t> item = rowRule(name, second))
                    rows.append(CatalogRow{name.ValueAsText(), *item});
            }
            recordset->MoveNext();
        }
        recordset->Close();
        return rows;
    } catch (const ComError& error) {
        ReportComError(session.runLog, error);
        return Fail(failure, CatalogFailure::StatementFailed);
    }
}

}  // namespace

QString DelimitedIdentifier(std::int32_t serverKind, const QString& name) {
    // A kind the layer does not know is written as for SQL Server, as the layer does.
    return ado::DelimitedIdentifier(static_cast<ServerKind>(serverKind), name);
}

QString DatabaseListStatement(std::int32_t serverKind) {
    if (serverKind == MySql) return QStringLiteral("SHOW DATABASES");
    if (serverKind == Sqlite) return QStringLiteral("SELECT name FROM pragma_database_list WHERE name <> 'temp'");
    if (serverKind == PostgreSql)
        return QStringLiteral(
            "SELECT datname FROM pg_catalog.pg_database WHERE datallowconn AND NOT datistemplate ORDER BY datname");
    return QStringLiteral("select name, dbid from master..sysdatabases");
}

QString TableListStatement(std::int32_t serverKind, const QString& database) {
    const QString db = DelimitedIdentifier(serverKind, database);
    if (serverKind == MySql) return QStringLiteral("SHOW TABLES FROM ") + db;
    if (serverKind == Sqlite)
        return QStringLiteral("SELECT name FROM ") + db +
               QStringLiteral(".sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    // As on SQL Server: tables outside public, and public tables whose name holds a dot, are listed
    // as schema.table. The statement lists the connection's own database (the only one it sees).
    if (serverKind == PostgreSql)
        return QStringLiteral(
            "SELECT CASE WHEN n.nspname = 'public' AND strpos(c.relname, '.') = 0 THEN c.relname ELSE n.nspname || '.' || "
            "c.relname "
            "END FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
            "WHERE c.relkind IN ('r', 'p') AND n.nspname <> 'information_schema' AND left(n.nspname, 3) <> 'pg_' "
            "ORDER BY n.nspname <> 'public', 1");
    // Tables outside dbo, and dbo tables whose name holds a dot, are listed as schema.table: the
    // name up to the first dot is then the schema when the table is opened.
    return QStringLiteral(
               "select case when s.name = 'dbo' and charindex('.', t.name) = 0 then t.name else s.name + '.' + t.name end, "
               "t.object_id from ") +
           db + QStringLiteral(".sys.tables t inner join ") + db + QStringLiteral(".sys.schemas s on s.schema_id = t.schema_id");
}

QString ColumnListStatement(std::int32_t serverKind, const QString& database, std::int32_t tableId, const QString& table) {
    const QString db = DelimitedIdentifier(serverKind, database);
    if (serverKind == MySql)
        return QStringLiteral("SHOW COLUMNS FROM ") + DelimitedIdentifier(MySql, table) + QStringLiteral(" FROM ") + db;
    if (serverKind == Sqlite)
        return QStringLiteral("PRAGMA ") + db + QStringLiteral(".table_info(") + DelimitedIdentifier(Sqlite, table) +
               QLatin1Char(')');
    if (serverKind == PostgreSql)
        return QStringLiteral(
                   "SELECT a.attname, t.typname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
                   "WHERE a.attrelid = CAST(") +
               ado::PostgreSqlLiteral(ado::DelimitedTableName(PostgreSql, table)) +
               QStringLiteral(" AS regclass) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum");
    return QStringLiteral("select sc.name, st.name from ") + db + QStringLiteral("..syscolumns sc inner join ") + db +
           QStringLiteral(
               "..systypes st on sc.xtype = st.xtype where (st.name in ('image', 'text', 'ntext') or "
               "(st.name in ('varbinary', 'varchar', 'nvarchar') and sc.length = -1)) and sc.id = ") +
           QString::number(tableId) + QStringLiteral(" order by sc.colid");
}

std::optional<std::int32_t> MediaKindOfType(std::int32_t serverKind, const QString& typeName) {
    if (serverKind == MySql) {
        if (typeName.contains(QLatin1String("blob"), Qt::CaseSensitive)) return Multimedia;
        if (typeName.contains(QLatin1String("text"), Qt::CaseSensitive)) return Text;
        return std::nullopt;
    }
    if (serverKind == Sqlite) {
        if (typeName.contains(QLatin1String("BLOB"), Qt::CaseInsensitive)) return Multimedia;
        for (const char* word : {"TEXT", "CLOB", "CHAR"})
            if (typeName.contains(QLatin1String(word), Qt::CaseInsensitive)) return Text;
        return std::nullopt;
    }
    if (serverKind == PostgreSql) {
        // An oid column is taken for references to large objects, read and written as their bytes.
        if (typeName == QLatin1String("bytea") || typeName == QLatin1String("oid")) return Multimedia;
        if (typeName == QLatin1String("text") || typeName == QLatin1String("varchar")) return Text;
        return std::nullopt;
    }
    return typeName == QLatin1String("image") || typeName == QLatin1String("varbinary") ? Multimedia : Text;
}

std::optional<QList<CatalogRow>> ListDatabases(const DbSession& session, CatalogFailure* failure) {
    if (!ConnectionUsable(session)) return Fail(failure, CatalogFailure::NotConnected);
    const std::int32_t kind = session.serverKind;
    return RunCatalog(session, failure, DatabaseListStatement(kind), AnswerLayout{1, 0},
                      [](ado::Field&, ado::Field*) -> std::optional<std::int32_t> { return 0; });
}

std::optional<QList<CatalogRow>> ListTables(const DbSession& session, const QString& database, CatalogFailure* failure) {
    if (!ConnectionUsable(session)) return Fail(failure, CatalogFailure::NotConnected);
    if (database.isEmpty()) return Fail(failure, CatalogFailure::NoDatabase);
    if (!OnDatabase(session, database, failure)) return std::nullopt;
    const std::int32_t kind = session.serverKind;
    if (kind == MySql || kind == Sqlite || kind == PostgreSql)
        return RunCatalog(session, failure, TableListStatement(kind, database), AnswerLayout{1, 0},
                          [](ado::Field&, ado::Field*) -> std::optional<std::int32_t> { return -1; });
    // The table id is bound as a 32-bit integer without a status of its own.
    return RunCatalog(session, failure, TableListStatement(kind, database), AnswerLayout{1, 2},
                      [](ado::Field&, ado::Field* id) -> std::optional<std::int32_t> {
                          return static_cast<std::int32_t>(id->ValueAsText().toLongLong());
                      });
}

std::optional<QList<CatalogRow>> ListMediaColumns(const DbSession& session, const QString& database, std::int32_t tableId,
                                                  const QString& table, CatalogFailure* failure) {
    if (!ConnectionUsable(session)) return Fail(failure, CatalogFailure::NotConnected);
    if (database.isEmpty() || table.isEmpty()) return Fail(failure, CatalogFailure::NoDatabaseOrTable);
    if (!OnDatabase(session, database, failure, table)) return std::nullopt;
    const std::int32_t kind = session.serverKind;
    // PRAGMA table_info answers cid, name, type, ...; the other statements name and type.
    const AnswerLayout layout = kind == Sqlite ? AnswerLayout{2, 3} : AnswerLayout{1, 2};
    return RunCatalog(session, failure, ColumnListStatement(kind, database, tableId, table), layout,
                      [kind](ado::Field&, ado::Field* type) -> std::optional<std::int32_t> {
                          if (type->BoundStatus(kCatalogNameBuffer) != ado::adFldOK) return std::nullopt;
                          return MediaKindOfType(kind, type->ValueAsText());
                      });
}

QString CatalogFailureText(CatalogFailure failure) {
    switch (failure) {
    case CatalogFailure::NotConnected: return QStringLiteral("Not connected !");
    case CatalogFailure::NoDatabase: return QStringLiteral("Please select database!");
    case CatalogFailure::NoDatabaseOrTable: return QStringLiteral("Please select database and table!");
    default: return QString();
    }
}
