#include "db/Connect.h"

#include "db/Catalog.h"
#include "db/ComErrorReport.h"
#include "db/DbSession.h"
#include "db/ado/ConnectionText.h"

#include <utility>

namespace {

std::int32_t ConnectFailed(CRunLog* log, const std::shared_ptr<ado::Connection>& connection, const ComError& error,
                           ConnectFailure* failure) {
    const std::int32_t number = connection ? LastProviderErrorNumber(*connection) : -1;
    ReportComError(log, error);
    if (failure) *failure = number == hr::DbLoginFailed ? ConnectFailure::LoginRefused : ConnectFailure::Other;
    return 0;
}

}  // namespace

QString SqlServerConnectionText(const QString& server, std::int32_t integrated) {
    QString text = QStringLiteral("Provider='sqloledb'; Data Source = '%1';").arg(server);
    if (integrated) text += QStringLiteral("Integrated Security='SSPI';");
    return text;
}

QString MySqlConnectionText(const QString& server, const QString& login, const QString& password) {
    return QStringLiteral(" Driver={MySQL ODBC 3.51 Driver};server=") + server + QStringLiteral(";uid=") + login +
           QStringLiteral(";pwd=") + password + QStringLiteral(";option=35");
}

QString SqliteConnectionText(const QString& databaseFile) {
    return QStringLiteral("Provider='sqlite'; Data Source = '") + databaseFile + QStringLiteral("';");
}

QString PostgreSqlConnectionText(const QString& server) {
    return QStringLiteral("Provider='postgresql'; Data Source = '") + server + QStringLiteral("';");
}

namespace {

// The connect starts on a new connection object: the old one closed first, so that nothing of
// its state (default database, spill folder) carries over.
void Renew(std::shared_ptr<ado::Connection>& connection, const TempFolderRef& tempFolder) {
    if (connection) {
        if (connection->State() == ado::adStateOpen) connection->Close();
        connection.reset();
    }
    connection = std::make_shared<ado::Connection>(tempFolder);
}

}  // namespace

std::int32_t ConnectSqlServer(CRunLog* log, std::shared_ptr<ado::Connection>& connection, const TempFolderRef& tempFolder,
                              const QString& server, std::int32_t integrated, QString login, QString password,
                              ConnectFailure* failure) {
    try {
        if (!connection)
            connection = std::make_shared<ado::Connection>(tempFolder);
        else if (connection->State() == ado::adStateOpen)
            connection->Close();
        connection->SetSpillFolder(tempFolder);
        if (integrated) {
            login.clear();
            password.clear();
        }
        // The text is kept for showing; the driver gets the typed values, so that nothing in the
        // server name can switch the login to integrated security.
        connection->SetConnectionString(SqlServerConnectionText(server, integrated));
        connection->Open(ado::SqlServerTarget(server, integrated != 0, login, std::exchange(password, QString())));
        return 1;
    } catch (const ComError& error) {
        return ConnectFailed(log, connection, error, failure);
    }
}

std::int32_t ConnectMySql(CRunLog* log, std::shared_ptr<ado::Connection>& connection, const TempFolderRef& tempFolder,
                          const QString& server, const QString& login, QString password, ConnectFailure* failure) {
    try {
        Renew(connection, tempFolder);
        connection->SetConnectionString(MySqlConnectionText(server, login, password));
        connection->Open(ado::MySqlTarget(server, login, std::exchange(password, QString())));
        return 1;
    } catch (const ComError& error) {
        return ConnectFailed(log, connection, error, failure);
    }
}

std::int32_t ConnectPostgreSql(CRunLog* log, std::shared_ptr<ado::Connection>& connection, const TempFolderRef& tempFolder,
                               const QString& server, const QString& login, QString password, ConnectFailure* failure) {
    try {
        Renew(connection, tempFolder);
        connection->SetConnectionString(PostgreSqlConnectionText(server));
        connection->Open(ado::PostgreSqlTarget(server, login, std::exchange(password, QString())));
        return 1;
    } catch (const ComError& error) {
        return ConnectFailed(log, connection, error, failure);
    }
}

std::int32_t ConnectSqlite(CRunLog* log, std::shared_ptr<ado::Connection>& connection, const TempFolderRef& tempFolder,
                           const QString& databaseFile, ConnectFailure* failure) {
    try {
        Renew(connection, tempFolder);
        connection->SetConnectionString(SqliteConnectionText(databaseFile));
        connection->Open(ado::SqliteTarget(databaseFile));
        return 1;
    } catch (const ComError& error) {
        return ConnectFailed(log, connection, error, failure);
    }
}

std::int32_t OpenTable(DbSession& session, const QString& table, const QString& database) {
    if (!session.connection) throw ComError(hr::InvalidPointer);
    switch (session.serverKind) {
    case SqlServer: session.connection->SetDefaultDatabase(database); break;
    case MySql: session.connection->Execute(QStringLiteral("USE ") + DelimitedIdentifier(MySql, database), ado::adCmdText); break;
    case Sqlite:
    case PostgreSql: session.connection->SetDefaultDatabase(database); break;
    default: break;
    }
    if (!session.recordset)
        session.recordset = std::make_shared<ado::Recordset>();
    else if (session.recordset->State() != ado::adStateClosed)
        session.recordset->Close();
    if (session.serverKind == MySql) session.recordset->SetCursorLocation(ado::adUseClient);
    session.recordset->Open(table, session.connection, ado::adOpenKeyset, ado::adLockOptimistic, ado::adCmdTable);
    return 1;
}
