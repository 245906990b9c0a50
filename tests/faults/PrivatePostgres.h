#pragma once
// A PostgreSQL server of one test alone (tests/servers/postgresql.sh). Its environment lines can
// stand in for the shared server's, so that test_db::PostgreSql* reach it.

#include "tests/faults/PrivateServer.h"

class PrivatePostgres : public PrivateServer {
public:
    explicit PrivatePostgres(const QString& folder)
        : PrivateServer(PostgreSql, QStringLiteral("postgresql.sh"), folder, QStringLiteral("postgresql.pid"),
                        QStringLiteral("TIRVASSO_TEST_PG_PORT")) {}

    // Points test_db::PostgreSql* (TIRVASSO_TEST_PG_*) at this server for the rest of the process.
    void UseAsTestServer() const {
        for (const char* name : {"TIRVASSO_TEST_PG_HOST", "TIRVASSO_TEST_PG_PORT", "TIRVASSO_TEST_PG_USER",
                                 "TIRVASSO_TEST_PG_PASSWORD", "TIRVASSO_TEST_PG_SOCKET_DIR"})
            qputenv(name, Value(QString::fromLatin1(name)).toUtf8());
    }

    QString Server() const { return QStringLiteral("127.0.0.1:") + Port(); }
    QString User() const { return Value(QStringLiteral("TIRVASSO_TEST_PG_USER")); }
    QString Password() const { return Value(QStringLiteral("TIRVASSO_TEST_PG_PASSWORD")); }
};
