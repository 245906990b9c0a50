#pragma once
// Connecting the session to a server and opening the chosen table.

#include "db/LinkSecurity.h"
#include "db/ado/Connection.h"

#include <QString>

#include <cstdint>
#include <memory>

class CRunLog;

// The connection texts handed to the connection's ConnectionString.
//   "Provider='sqloledb'; Data Source = 'SERVER';" followed, with integrated security, by
//   "Integrated Security='SSPI';"
QString SqlServerConnectionText(const QString& server, std::int32_t integrated);
//   " Driver={MySQL ODBC 3.51 Driver};server=SERVER;uid=LOGIN;pwd=PASSWORD;option=35"
QString MySqlConnectionText(const QString& server, const QString& login, const QString& password);
//   "Provider='sqlite'; Data Source = 'FILE';"
QString SqliteConnectionText(const QString& databaseFile);
//   "Provider='postgresql'; Data Source = 'SERVER';" (no login, no password: they are Open's)
QString PostgreSqlConnectionText(const QString& server);

// The texts are kept on the connection for showing (the MySQL one without its password); the
// driver layer is handed the typed values themselves. A value holding a NUL character or an
// unpaired UTF-16 surrogate fails the connect like any other failure (E_INVALIDARG).
// Why a connect failed: the server refused the login, the ODBC driver the kind goes through is not
// installed, or anything else.
enum class ConnectFailure { None, LoginRefused, DriverMissing, Other };
// What to tell the user when the driver is missing: the kind, the driver and its Debian package.
QString DriverMissingText(std::int32_t kind);

// link: how the link to the server is protected (the mode and the trusted CAs).
// Each returns 1 when connected. On failure the error is in the run log (when given), the reason in *failure
// (when given; the caller tells the user), and the result is 0.
// SQL Server reuses the connection object; MySQL and SQLite replace it. tempFolder is the owner's
// (DbSession::tempFolder): the connection keeps values too large for memory there.
std::int32_t ConnectSqlServer(CRunLog* log, std::shared_ptr<ado::Connection>& connection, const TempFolderRef& tempFolder,
                              const QString& server, std::int32_t integrated, QString login, QString password,
                              ConnectFailure* failure = nullptr, const LinkSecurity& link = {});
std::int32_t ConnectMySql(CRunLog* log, std::shared_ptr<ado::Connection>& connection, const TempFolderRef& tempFolder,
                          const QString& server, const QString& login, QString password, ConnectFailure* failure = nullptr,
                          const LinkSecurity& link = {});
// "host:port" as for MySQL; the connection starts on the server's "postgres" database and moves to
// another when one is made current (a PostgreSQL connection serves one database).
std::int32_t ConnectPostgreSql(CRunLog* log, std::shared_ptr<ado::Connection>& connection, const TempFolderRef& tempFolder,
                               const QString& server, const QString& login, QString password, ConnectFailure* failure = nullptr,
                               const LinkSecurity& link = {});
// The server name is the database file; a missing file is not created.
std::int32_t ConnectSqlite(CRunLog* log, std::shared_ptr<ado::Connection>& connection, const TempFolderRef& tempFolder,
                           const QString& databaseFile, ConnectFailure* failure = nullptr);

class DbSession;

// Makes the database current and opens the whole table, updatable, into the session's recordset,
// positioned on its first record. Always 1; every failure is thrown as ComError (E_POINTER when
// there is no connection).
std::int32_t OpenTable(DbSession& session, const QString& table, const QString& database);
