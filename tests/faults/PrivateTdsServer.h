#pragma once
// A TDS test server of one test alone (tests/servers/tds.sh). Its environment lines can stand in
// for the shared server's, so that test_db::SqlServer* reach it.

#include "tests/faults/PrivateServer.h"

class PrivateTdsServer : public PrivateServer {
public:
    explicit PrivateTdsServer(const QString& folder)
        : PrivateServer(SqlServer, QStringLiteral("tds.sh"), folder, QStringLiteral("tds.pid"),
                        QStringLiteral("TIRVASSO_TEST_SQLSERVER_PORT")) {}

    // Points test_db::SqlServer* (TIRVASSO_TEST_SQLSERVER_*) at this server for the rest of the process.
    void UseAsTestServer() const {
        for (const char* name : {"TIRVASSO_TEST_SQLSERVER_HOST", "TIRVASSO_TEST_SQLSERVER_PORT", "TIRVASSO_TEST_SQLSERVER_USER",
                                 "TIRVASSO_TEST_SQLSERVER_PASSWORD", "TIRVASSO_TEST_SQLSERVER_DATA"})
            qputenv(name, Value(QString::fromLatin1(name)).toUtf8());
    }

    QString Server() const { return QStringLiteral("127.0.0.1,") + Port(); }
    QString User() const { return Value(QStringLiteral("TIRVASSO_TEST_SQLSERVER_USER")); }
    QString Password() const { return Value(QStringLiteral("TIRVASSO_TEST_SQLSERVER_PASSWORD")); }
};
