#pragma once
// The longest value of each field a user types or a command line gives, stated once. A longer
// value is refused before any driver sees it: drivers have been seen to crash on names of 32,767
// characters, and no server takes a name near these lengths anyway (SQL Server names hold 128
// characters, MySQL's 64, PostgreSQL's 63 bytes; a host name 253).

#include <QString>

namespace ado {

enum class LimitedField { Server, Login, Password, Database, Table, Column, CaFile };

struct FieldLimit {
    LimitedField field;
    const char* name;  // as the refusal names the field
    qsizetype maxCharacters;
};

// Server is also a SQLite file's path (PATH_MAX), and so is the CA file. A table may be
// "schema.table".
inline constexpr FieldLimit kFieldLimits[] = {
    {LimitedField::Server, "server name", 4096},  {LimitedField::Login, "login name", 256},
    {LimitedField::Password, "password", 1024},   {LimitedField::Database, "database name", 256},
    {LimitedField::Table, "table name", 513},     {LimitedField::Column, "column name", 256},
    {LimitedField::CaFile, "CA file name", 4096},
};

const FieldLimit& LimitOf(LimitedField field);

// Throws ComError (E_INVALIDARG) naming the field and its limit, never the value, when the value
// is longer than the field's limit.
void RequireWithinLimit(LimitedField field, const QString& value);

}  // namespace ado
