#pragma once
// What the data-access layer reads from a connection text, and the driver connection string it
// builds from that. The database layer hands over texts in the forms of the classic ADO providers:
//   SQL Server  "Provider='sqloledb'; Data Source = 'SERVER';" [+ "Integrated Security='SSPI';"]
//   MySQL       " Driver={MySQL ODBC 3.51 Driver};server=SERVER;uid=LOGIN;pwd=PASSWORD;option=35"
//   SQLite      "Provider='sqlite'; Data Source = 'FILE';"
//   PostgreSQL  "Provider='postgresql'; Data Source = 'SERVER';" (login and password as Open's arguments)
// Those texts paste values in unquoted, so reading them back can be steered by what a value holds
// (a server name ending in "';Integrated Security='SSPI" would switch the login off). They are
// kept for showing and logging; a connect hands the layer the typed values themselves (a
// ConnectionTarget), and the layer writes every value into the driver's string quoted, so that no
// value can add an attribute or change what another one means.

#include "db/ado/Encryption.h"
#include "db/ado/ServerKind.h"

#include <QString>

#include <optional>

namespace ado {

// The data-access layer's older name for the server kind.
using Dialect = ::ServerKind;

// Settings of the drivers, kept as values under "Software\Tirvasso" in the registry:
// "SqlServerDriver", "MySqlDriver", "PostgreSqlDriver", "LoginTimeout" (seconds, 0 waits for ever),
// "TdsVersion".
struct ConnectionSettings {
    QString sqlServerDriver = QStringLiteral("FreeTDS");
    // MySQL goes over MariaDB Connector/C unless "MySqlDriver" names an ODBC driver to use instead.
    QString mySqlDriver = QStringLiteral("MariaDB Unicode");
    bool mySqlOverOdbc = false;
    QString postgreSqlDriver = QStringLiteral("PostgreSQL Unicode");
    // ADO's own default; without one both network drivers wait for ever on a server that never answers.
    int loginTimeoutSeconds = 15;
    QString tdsVersion = QStringLiteral("7.4");
};
ConnectionSettings LoadConnectionSettings();

struct ConnectionTarget {
    Dialect dialect = Dialect::SqlServer;
    QString server;  // host name or address; "host\instance" on SQL Server; the file for SQLite
    QString port;    // digits only; empty for the driver's default
    QString login;
    QString password;
    bool integrated = false;
    QString option;  // MySQL driver options (digits only)
    // PostgreSQL: the database the connection is bound to (a PostgreSQL connection serves one);
    // empty for the server's "postgres" database.
    QString database;
    Encryption encryption = kDefaultEncryption;
    QString caFile;  // trusted CAs for the verify modes; empty for the system's store
};

// The typed values of a connect. The server name is split into host and port as each kind's own
// clients take it ("host,port" on SQL Server, "host:port" on MySQL); nothing else is read from it.
ConnectionTarget SqlServerTarget(const QString& server, bool integrated, const QString& login, QString password);
ConnectionTarget MySqlTarget(const QString& server, const QString& login, QString password);
ConnectionTarget SqliteTarget(const QString& file);
// "host:port" as for MySQL.
ConnectionTarget PostgreSqlTarget(const QString& server, const QString& login, QString password);

// Throws ComError (E_INVALIDARG, naming the value but never showing it) when a value is longer
// than its field's limit (FieldLimits.h), holds a NUL (a driver string ends there) or a UTF-16
// surrogate without its partner (drivers convert such a string unpredictably).
void RequirePlainValues(const ConnectionTarget& target);

// The connection text without the target's password, for keeping after the connect: the MySQL
// form built from the target's values loses its "pwd=...;" part, the SQL Server and SQLite forms
// (which hold none) stay, and any other text that holds the password is dropped whole.
QString TextWithoutPassword(const QString& text, const ConnectionTarget& target);

// Overwrites a secret's characters (when no other string shares them) and empties it.
void ForgetSecret(QString& secret) noexcept;

// Reads a connection text of one of the forms above. userId and password are Open's arguments;
// when given they take the place of the text's own (as with ADO). Anything else is not a form
// this layer knows: std::nullopt.
std::optional<ConnectionTarget> ParseConnectionText(const QString& text, const QString& userId, const QString& password);

// The driver connection string (SQLDriverConnect) for an ODBC target. Throws ComError when a value
// cannot be written so that the driver reads it back unchanged. commandTimeoutSeconds (0: none)
// bounds each wait for the server on drivers that take such a bound at connect time.
QString DriverConnectionString(const ConnectionTarget& target, const ConnectionSettings& settings, long commandTimeoutSeconds);

// An ODBC attribute value in braces, "}" doubled: how the ODBC rules and MariaDB Connector/ODBC quote.
QString OdbcBraced(const QString& value);
// FreeTDS reads a braced value up to the first "};" and keeps doubled braces as they are: values go
// in braces unchanged, always followed by ";". A value holding "};" cannot be written (nullopt).
std::optional<QString> FreeTdsBraced(const QString& value);
// True when the SQL Server driver setting names FreeTDS (its keywords differ from Microsoft's driver).
bool IsFreeTdsDriver(const QString& driver);

}  // namespace ado
