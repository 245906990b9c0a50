#pragma once
// How a name is written into statement text, for every server the layer speaks to. The one place
// that knows the delimiters: the backends, the catalog statements and the connect all use it.

#include "db/ado/ConnectionText.h"

#include <QString>

namespace ado {

// [name] with "]" doubled (SQL Server), `name` with "`" doubled (MySQL), "name" with '"' doubled
// (SQLite).
QString DelimitedIdentifier(Dialect dialect, const QString& name);

}  // namespace ado
