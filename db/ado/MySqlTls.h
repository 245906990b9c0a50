#pragma once
// How a MySQL/MariaDB connection over Connector/C protects its link and its password, from the
// target's encryption mode. Only the library's own checks are used: its TLS enforcement, its
// server-certificate verification against a CA file, and its list of allowed login plugins.

#include "db/ado/ConnectionText.h"
#include "db/ado/Errors.h"

#include <mysql.h>

#include <QByteArray>

namespace ado::detail {

// What the options point into; kept alive until the connect has ended.
struct MySqlTlsOptions {
    QByteArray caFile;
    QByteArray allowedPlugins;
};

// Sets the TLS and login-plugin options on a handle before mysql_real_connect. Throws ComError
// (with a record in errors) when the library refuses one: a connect without it would be weaker
// than asked for.
void ApplyMySqlTls(MYSQL* mysql, const ConnectionTarget& target, MySqlTlsOptions& kept, Errors& errors);

// After a failed mysql_real_connect: throws a record that says why when the failure came from
// these options (a refused login plugin, a server without TLS), and returns otherwise.
void ExplainMySqlTlsFailure(MYSQL* mysql, const ConnectionTarget& target, Errors& errors);

// After a connect: a link the mode requires to be encrypted and which is not fails here.
void RequireMySqlTls(MYSQL* mysql, const ConnectionTarget& target, Errors& errors);

LinkProtection MySqlLinkProtection(MYSQL* mysql, Encryption mode);

}  // namespace ado::detail
