#include "db/ConnectSession.h"

#include "db/Connect.h"
#include "db/DbSession.h"
#include "db/ado/ConnectionText.h"

#include <memory>

std::optional<std::int32_t> ConnectSession(DbSession& session, std::int32_t kind, const QString& server, std::int32_t integrated,
                                           const QString& login, const QString& password, ConnectFailure* failure,
                                           const LinkSecurity& link) {
    // The connect runs on a connection of its own, and holds nothing of the caller's: a cancelled
    // one is given up on at once and its connection dropped when it ends, the session untouched.
    struct Attempt {
        std::shared_ptr<ado::Connection> connection;
        std::int32_t connected = 0;
        ConnectFailure failure = ConnectFailure::None;
    };
    auto attempt = std::make_shared<Attempt>();
    const bool finished = session.Run(
        [&session, attempt, tempFolder = session.tempFolder, kind, server, integrated, login, link,
         password = QString(password)]() mutable {
            if (kind == SqlServer)
                attempt->connected = ConnectSqlServer(session.runLog, attempt->connection, tempFolder, server, integrated, login,
                                                      password, &attempt->failure, link);
            else if (kind == MySql)
                attempt->connected = ConnectMySql(session.runLog, attempt->connection, tempFolder, server, login, password,
                                                  &attempt->failure, link);
            else if (kind == Sqlite)
                attempt->connected = ConnectSqlite(session.runLog, attempt->connection, tempFolder, server, &attempt->failure);
            else if (kind == PostgreSql)
                attempt->connected = ConnectPostgreSql(session.runLog, attempt->connection, tempFolder, server, login, password,
                                                       &attempt->failure, link);
            ado::ForgetSecret(password);
        },
        WaitKind::Transfer, true);
    if (!finished) return std::nullopt;
    // Only now does the new connection take the old one's place, connected or (failed) closed: the
    // old one is closed as before any connect.
    session.Run([&session, attempt] {
        if (session.connection && session.connection != attempt->connection) {
            if (session.recordset && session.recordset->State() == ado::adStateOpen) session.recordset->Close();
            if (session.connection->State() == ado::adStateOpen) session.connection->Close();
        }
        session.connection = attempt->connection;
    });
    if (failure) *failure = attempt->failure;
    return attempt->connected;
}

QString ConnectFailedText() { return QStringLiteral("Error connecting - see Tirvasso log file for details"); }
