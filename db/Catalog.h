#pragma once
// The catalog statements that list databases, user tables and media columns, and the rules for
// which answer rows become entries. The list dialogs show the entries.

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

struct CatalogRow {
    QString name;
    std::int32_t itemValue;  // 0 for databases; the table id (-1 but on SQL Server); the column's MediaKind
};

// A name as written into statement text for the session's server kind: the data-access layer's
// ado::DelimitedIdentifier ([name], `name` or "name", the closing delimiter doubled inside).
// PostgreSQL: the table and column lists are those of the connection's database, which the
// listing of a database's tables (and columns) first makes current.
QString DelimitedIdentifier(std::int32_t serverKind, const QString& name);

QString DatabaseListStatement(std::int32_t serverKind);
QString TableListStatement(std::int32_t serverKind, const QString& database);
QString ColumnListStatement(std::int32_t serverKind, const QString& database, std::int32_t tableId, const QString& table);

// A name fits the 128-byte buffer the entries are read into: at most 127 bytes in the 8-bit code page.
inline constexpr qint64 kCatalogNameBuffer = 128;

// The MediaKind a column type gives, or std::nullopt when the column is no media column.
// SQL Server: exactly "image" is Multimedia, any other (text, ntext) Text. MySQL: a type containing
// "blob" is Multimedia, else one containing "text" Text (both case-sensitive). SQLite: a declared
// type containing BLOB is Multimedia, else TEXT, CLOB or CHAR Text (any case). PostgreSQL: bytea
// and oid (large objects) are Multimedia, text and varchar Text.
std::optional<std::int32_t> MediaKindOfType(std::int32_t serverKind, const QString& typeName);

class DbSession;

// Why a list could not be made. The caller tells the user; a failed statement is already in the run log.
enum class CatalogFailure { None, NotConnected, NoDatabase, NoDatabaseOrTable, StatementFailed };

// What the user is told when a list could not be made; empty when the run log tells it.
QString CatalogFailureText(CatalogFailure failure);

// Each runs its catalog statement on the session's connection and returns the entries in answer
// order; std::nullopt on failure, with the reason in *failure when it is given.
std::optional<QList<CatalogRow>> ListDatabases(const DbSession& session, CatalogFailure* failure = nullptr);
std::optional<QList<CatalogRow>> ListTables(const DbSession& session, const QString& database, CatalogFailure* failure = nullptr);
std::optional<QList<CatalogRow>> ListMediaColumns(const DbSession& session, const QString& database, std::int32_t tableId,
                                                  const QString& table, CatalogFailure* failure = nullptr);
