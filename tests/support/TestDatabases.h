#pragma once
// Fixtures for tests that need real databases: the private MariaDB server that the test command
// starts (TIRVASSO_TEST_MYSQL_*), administered through its socket with the mariadb client, and
// SQLite files written with libsqlite3 directly, so fixtures never go through the code under test.

#include "db/ado/ServerKind.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <cstdint>

namespace test_db {

// The gate of every row that needs one of the test command's servers. MissingServer tells why a row
// of that kind cannot run (which of the server's TIRVASSO_TEST_* variables are not set), or nothing
// when it can; then it counts the row, as CountRow does. SQLite needs no server.
QByteArray MissingServer(std::int32_t kind);
// The same for the private Kerberos realm (KRB5_* and TIRVASSO_TEST_KERBEROS_PRINCIPAL).
QByteArray MissingKerberos();
// TIRVASSO_TEST_REQUIRE_SERVERS=1 (scripts/test.sh sets it): a row whose server is missing fails
// instead of skipping, so that a run without its servers cannot pass.
bool ServersRequired();
// Notes that the current test row runs on this kind, for the count tests/servers/with-servers.sh
// prints after the run: one line per call in the file TIRVASSO_TEST_ROW_LOG names (nothing without
// it). Calls for the same row and kind write the same line, and the count takes each line once.
void CountRow(std::int32_t kind);

bool MySqlAvailable();
QString MySqlServer();  // "127.0.0.1:<port>"
QString MySqlUser();
QString MySqlPassword();

// Runs SQL as the server's root over its socket; fails the calling test (QFAIL-like) on error.
bool MySqlAdmin(const QString& sql, QString* output = nullptr);

// The TDS test server of the test command (TIRVASSO_TEST_SQLSERVER_*): SQL Server's protocol over
// SQLite files, one a database, in the folder SqlServerData() names.
bool SqlServerAvailable();
QString SqlServerServer();  // "127.0.0.1,<port>"
quint16 SqlServerPort();
QString SqlServerUser();
QString SqlServerPassword();
// The SQLite file behind one of its databases, for reading what the code under test stored.
QString SqlServerDatabaseFile(const QString& database);
// Runs a T-SQL batch on the test server through the FreeTDS driver directly; false with *why on error.
bool SqlServerAdmin(const QString& sql, QString* why = nullptr);

// The private PostgreSQL server of the test command (TIRVASSO_TEST_PG_*), administered as its
// superuser through the socket in its own folder with psql.
bool PostgreSqlAvailable();
QString PostgreSqlServer();  // "127.0.0.1:<port>"
QString PostgreSqlUser();
QString PostgreSqlPassword();
// Runs SQL on the named database (ON_ERROR_STOP); *output gets the unaligned, untitled rows.
bool PostgreSqlAdmin(const QString& database, const QString& sql, QString* output = nullptr);
// Makes the database anew (dropping the one of that name) and runs SQL on it.
bool PostgreSqlFreshDatabase(const QString& database, const QString& sql);

// Runs SQL statements on a SQLite file (creating it); false with *why on error.
bool SqliteExec(const QString& file, const QString& sql, QString* why = nullptr);

}  // namespace test_db

// Skips the row when what it needs is missing, or fails it under TIRVASSO_TEST_REQUIRE_SERVERS=1.
#define TIRVASSO_ROW_NEEDS(missing)                                      \
    do {                                                                 \
        const QByteArray missing_ = (missing);                           \
        if (!missing_.isEmpty()) {                                       \
            if (test_db::ServersRequired()) QFAIL(missing_.constData()); \
            QSKIP(missing_.constData());                                 \
        }                                                                \
    } while (0)

#define SERVER_OR_SKIP(kind) TIRVASSO_ROW_NEEDS(test_db::MissingServer(kind))
#define SQLSERVER_OR_SKIP() SERVER_OR_SKIP(SqlServer)
#define POSTGRESQL_OR_SKIP() SERVER_OR_SKIP(PostgreSql)
#define MYSQL_OR_SKIP() SERVER_OR_SKIP(MySql)
#define KERBEROS_OR_SKIP() TIRVASSO_ROW_NEEDS(test_db::MissingKerberos())
