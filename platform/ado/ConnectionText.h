#pragma once
// What the data-access layer reads from a connection text, and the driver connection string it
// builds from that. The database layer hands over texts in the forms of the classic ADO providers:
//   SQL Server  "Provider='sqloledb'; Data Source = 'SERVER';" [+ "Integrated Security='SSPI';"]
//   MySQL       " Driver={MySQL ODBC 3.51 Driver};server=SERVER;uid=LOGIN;pwd=PASSWORD;option=35"
//   SQLite      "Provider='sqlite'; Data Source = 'FILE';"
// Those texts paste values in unquoted, so they cannot be handed to a driver as they are: a
// password holding ";" would add attributes of its own. The layer takes the values out (the login
// and the password come with Open as well, which settles where each one ends) and writes every
// value into the driver's string quoted, so that no value can add an attribute.

#include <QString>

#include <optional>

namespace ado {

enum class Dialect { SqlServer, MySql, Sqlite };

// Settings of the drivers, kept as values under "Software\Tirvasso" in the registry:
// "SqlServerDriver", "MySqlDriver", "LoginTimeout" (seconds, 0 waits for ever), "TdsVersion".
struct ConnectionSettings {
    QString sqlServerDriver = QStringLiteral("FreeTDS");
    QString mySqlDriver = QStringLiteral("MariaDB Unicode");
    // ADO's own default; without one both network drivers wait for ever on a server that never answers.
    int loginTimeoutSeconds = 15;
    QString tdsVersion = QStringLiteral("7.4");
};
ConnectionSettings LoadConnectionSettings();

struct ConnectionTarget {
    Dialect dialect = Dialect::SqlServer;
    QString server;   // host name or address; "host\instance" on SQL Server; the file for SQLite
    QString port;     // digits only; empty for the driver's default
    QString login;
    QString password;
    bool integrated = false;
    QString option;   // MySQL driver options (digits only)
};

// Reads a connection text of one of the forms above. userId and password are Open's arguments;
// when given they take the place of the text's own (as with ADO). Anything else is not a form
// this layer knows: std::nullopt.
std::optional<ConnectionTarget> ParseConnectionText(const QString& text, const QString& userId, const QString& password);

// The driver connection string (SQLDriverConnect) for an ODBC target. Throws ComError when a value
// cannot be written so that the driver reads it back unchanged.
QString DriverConnectionString(const ConnectionTarget& target, const ConnectionSettings& settings);

// An ODBC attribute value in braces, "}" doubled: how the ODBC rules and MariaDB Connector/ODBC quote.
QString OdbcBraced(const QString& value);
// FreeTDS reads a braced value up to the first "};" and keeps doubled braces as they are: values go
// in braces unchanged, always followed by ";". A value holding "};" cannot be written (nullopt).
std::optional<QString> FreeTdsBraced(const QString& value);
// True when the SQL Server driver setting names FreeTDS (its keywords differ from Microsoft's driver).
bool IsFreeTdsDriver(const QString& driver);

}  // namespace ado
