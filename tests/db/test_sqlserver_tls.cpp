// TLS on SQL Server through FreeTDS, against TDS test servers of this test alone that carry TLS
// inside PRELOGIN with the run's certificates (tests/servers/certificates.sh), or decline it.

#include "db/ado/Connection.h"
#include "db/ado/Encryption.h"
#include "tests/db/DbTestSupport.h"
#include "tests/faults/PrivateTdsServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

using ado::Encryption;

// Starts four local servers once, then runs a table that pairs a server with an encryption mode,
// opening a connection for each row and comparing the outcome with the expected one. The server
// name links the steps: it is the key in servers_, the directory under dir_ and, except for
// "decline", the stem of the certificate files. initTestCase must fill the map first, because the
// rows only look servers up. Rows naming the same server share its process and its log.
Q_DECLARE_METATYPE(ado::Encryption)

namespace {

QString TlsFile(const QString& name) { return qEnvironmentVariable("TIRVASSO_TEST_TLS_DIR") + QLatin1Char('/') + name; }

}  // namespace

class SqlServerTlsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // One server per certificate ("server", "otherhost", "selfsigned") and one that declines.
    std::map<QString, std::unique_ptr<PrivateTdsServer>> servers_;

    // The name doubles as the file stem, so "otherhost" gives otherhost.pem and otherhost.key,
    // while "decline" borrows the "server" pair and adds the decline flag.
    bool StartServer(const QString& name) {
        const QString options = name == QLatin1String("decline")
                                    ? QStringLiteral("--tls-cert %1 --tls-key %2 --tls-decline")
                                          .arg(TlsFile(QStringLiteral("server.pem")), TlsFile(QStringLiteral("server.key")))
                                    : QStringLiteral("--tls-cert %1 --tls-key %2")
                                          .arg(TlsFile(name + QStringLiteral(".pem")), TlsFile(name + QStringLiteral(".key")));
        // The settings travel through the process environment, so they must be in place before
        // Start() and are removed after it, to keep them from whatever runs later.
        qputenv("TIRVASSO_TEST_TDS_OPTIONS", options.toLocal8Bit());
        qputenv("TIRVASSO_TDS_TRACE", "1");
        auto server = std::make_unique<PrivateTdsServer>(dir_.filePath(name));
        const bool started = server->Start();
        qunsetenv("TIRVASSO_TEST_TDS_OPTIONS");
        qunsetenv("TIRVASSO_TDS_TRACE");
        // Stored even after a failed start, so the map owns the server and the caller gets just
        // the result.
        servers_[name] = std::move(server);
        return started;
    }

    // Whether the server's log says a TLS session came up.
    bool TlsSeen(const QString& name) const {
        // A log that cannot be opened reads as no TLS.
        QFile log(dir_.filePath(name) + QStringLiteral("/server.log"));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("TLS up");
    }

private slots:
    void initTestCase() {
        db_test::KeepRegistryPrivate();
        if (qEnvironmentVariableIsEmpty("TIRVASSO_TEST_TLS_DIR")) {
            // QFAIL returns from the function, so the skip below is reached only where servers are
            // optional.
            if (test_db::ServersRequired()) QFAIL("TIRVASSO_TEST_TLS_DIR is not set (run under tests/servers/with-servers.sh)");
            QSKIP("TIRVASSO_TEST_TLS_DIR is not set (run under tests/servers/with-servers.sh)");
        }
        QVERIFY(dir_.isValid());
        // The first server that fails to start ends the setup, and Qt Test then runs none of the
        // rows.
        for (const char* name : {"server", "otherhost", "selfsigned", "decline"})
            QVERIFY2(StartServer(QString::fromLatin1(name)), name);
    }

    // Destroys the servers while the temporary directory holding their logs still exists.
    void cleanupTestCase() { servers_.clear(); }

    // FreeTDS 1.3 takes no CA file and no host check from a connection string: the verify modes
    // are refused on every server, rather than connecting unchecked.
    void modesAgainstServers_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<Encryption>("mode");
        QTest::addColumn<bool>("connects");
        const struct {
            const char* server;
            Encryption mode;
            bool connects;
        } rows[] = {
            {"decline", Encryption::Disable, true},       {"decline", Encryption::Prefer, true},
            {"decline", Encryption::Require, false},      {"decline", Encryption::VerifyFull, false},
            {"server", Encryption::Prefer, true},         {"server", Encryption::Require, true},
            {"server", Encryption::VerifyCa, false},      {"server", Encryption::VerifyFull, false},
            {"otherhost", Encryption::Require, true},     {"otherhost", Encryption::VerifyCa, false},
            {"otherhost", Encryption::VerifyFull, false}, {"selfsigned", Encryption::Require, true},
            {"selfsigned", Encryption::VerifyCa, false},  {"selfsigned", Encryption::VerifyFull, false},
        };
        // Values are streamed in the order of the addColumn calls, whose names and types QFETCH
        // relies on.
        for (const auto& row : rows)
            QTest::addRow("%s %s", row.server, qPrintable(ado::EncryptionName(row.mode)))
                << QString(row.server) << row.mode << row.connects;
    }

    void modesAgainstServers() {
        QFETCH(QString, server);
        QFETCH(Encryption, mode);
        QFETCH(bool, connects);
        // at() throws on an unknown name, where operator[] would insert a null pointer.
        PrivateTdsServer& tds = *servers_.at(server);
        ado::Connection connection(dir_.path());
        ado::ConnectionTarget target = ado::SqlServerTarget(tds.Server(), false, tds.User(), tds.Password());
        target.encryption = mode;
        // Set for every mode, so a verify mode is not refused for want of a CA file.
        target.caFile = TlsFile(QStringLiteral("ca.pem"));
        QString error;
        try {
            connection.Open(target);
            connection.Execute(QStringLiteral("SELECT 1"));
        } catch (const ComError& failure) {
            error = QString::fromStdString(failure.Description().value_or(std::string()));
        }
        // An empty error stands for a connection: "decline" with Require expects false and gets a
        // message, so false equals false and the row passes.
        QVERIFY2(error.isEmpty() == connects, qPrintable(error));
        // Prefer is left out, since it may connect without TLS.
        if (connects && ado::RequiresEncryption(mode)) QVERIFY(TlsSeen(server));
        if (server == QLatin1String("decline")) QVERIFY(!TlsSeen(server));
        // The wording is checked so that an unrelated failure, such as a refused login, does not
        // pass for the expected refusal.
        if (ado::VerifiesCertificate(mode)) QVERIFY2(error.contains(QLatin1String("cannot be honoured")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(SqlServerTlsTest)
#include "test_sqlserver_tls.moc"
