#include "tests/support/TestDatabases.h"

#include <QProcess>
#include <sqlite3.h>

namespace test_db {

bool MySqlAvailable() { return !qEnvironmentVariable("TIRVASSO_TEST_MYSQL_PORT").isEmpty(); }

QString MySqlServer() {
    return qEnvironmentVariable("TIRVASSO_TEST_MYSQL_HOST", QStringLiteral("127.0.0.1")) + QLatin1Char(':') +
           qEnvironmentVariable("TIRVASSO_TEST_MYSQL_PORT");
}
QString MySqlUser() { return qEnvironmentVariable("TIRVASSO_TEST_MYSQL_USER"); }
QString MySqlPassword() { return qEnvironmentVariable("TIRVASSO_TEST_MYSQL_PASSWORD"); }

bool MySqlAdmin(const QString& sql, QString* output) {
    QProcess client;
    client.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + qEnvironmentVariable("TIRVASSO_TEST_MYSQL_SOCKET"),
                  QStringLiteral("-uroot"), QStringLiteral("-N"), QStringLiteral("--batch")});
    if (!client.waitForStarted()) return false;
    client.write(sql.toUtf8());
    client.closeWriteChannel();
    client.waitForFinished(60000);
    if (output) *output = QString::fromUtf8(client.readAllStandardOutput());
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        qWarning("mariadb: %s", client.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool SqliteExec(const QString& file, const QString& sql, QString* why) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        if (why) *why = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    char* error = nullptr;
    const bool ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok && why) *why = QString::fromUtf8(error ? error : "sqlite error");
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

}  // namespace test_db
