// PostgreSQL's encryption modes at the test server (TLS with the run's certificates), and logins
// attacked on the path: a proxy that strips TLS (answers the SSLRequest with 'N') and a fake
// server that asks for the password in clear text. The password reaches neither. And names that
// the ODBC driver could not take.

#include "db/ado/Backend.h"
#include "db/ado/Connection.h"
#include "db/ado/FieldLimits.h"
#include "db/ado/Identifier.h"
#include "db/ado/PgSession.h"
#include "tests/db/DbTestSupport.h"
#include "tests/support/PgFakes.h"
#include "tests/support/TestDatabases.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QString TlsFile(const QString& name) { return qEnvironmentVariable("TIRVASSO_TEST_PG_TLS_DIR") + QLatin1Char('/') + name; }

// The shared server's certificate: one of the pairs its tls folder holds. Waits until a new
// session sees it (the server takes a reload in its own time).
bool UseCertificate(const QString& pair) {
    const QString cert = TlsFile(pair + QStringLiteral(".pem"));
    if (!test_db::PostgreSqlAdmin(
            QStringLiteral("postgres"),
            QStringLiteral("ALTER SYSTEM SET ssl_cert_file = %1; ALTER SYSTEM SET ssl_key_file = %2; "
                           "SELECT pg_reload_conf();")
                .arg(ado::PostgreSqlLiteral(cert), ado::PostgreSqlLiteral(TlsFile(pair + QStringLiteral(".key"))))))
        return false;
    return QTest::qWaitFor(
        [&cert] {
            QString shown;
            return test_db::PostgreSqlAdmin(QStringLiteral("postgres"), QStringLiteral("SHOW ssl_cert_file"), &shown) &&
                   shown.trimmed() == cert;
        },
        60000);
}

ado::ConnectionTarget Target(const QString& server, const QString& password, ado::Encryption mode, const QString& caFile) {
    ado::ConnectionTarget target = ado::PostgreSqlTarget(server, test_db::PostgreSqlUser(), password);
    target.encryption = mode;
    target.caFile = caFile;
    return target;
}

QString FirstValue(ado::Connection& connection, const QString& sql) {
    auto answer = connection.Backend()->Query(sql);
    if (!answer->Fetch()) return {};
    struct Sink final : ado::detail::ValueSink {
        QString text;
        void Bytes(const char* data, qint64 size) override { text += QString::fromUtf8(data, size); }
        void Text(QStringView piece) override { text += piece; }
    } sink;
    answer->ReadColumn(0, sink);
    return sink.text;
}

bool ErrorsHold(const ado::Connection& connection, const QString& text) {
    for (std::int32_t i = 0; i < connection.GetErrors().Count(); ++i)
        if (QString::fromStdString(connection.GetErrors().Item(i).Description).contains(text)) return true;
    return false;
}

}  // namespace

class PgTlsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        db_test::KeepRegistryPrivate();
        QVERIFY(dir_.isValid());
    }
    void cleanupTestCase() {
        if (!qEnvironmentVariableIsEmpty("TIRVASSO_TEST_PG_TLS_DIR")) UseCertificate(QStringLiteral("server"));
    }

    // Each mode against each certificate: the CA's for 127.0.0.1, the CA's for another host, and
    // a self-signed one. The verify modes trust the test CA's file, or else the system's store.
    void modesAgainstCertificates_data() {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("withCaFile");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<bool>("encrypted");
        using ado::Encryption;
        struct Case {
            const char* certificate;
            Encryption mode;
            bool withCaFile, connects, encrypted;
        };
        const Case cases[] = {
            {"server", Encryption::Disable, true, true, false},        {"server", Encryption::Prefer, true, true, true},
            {"server", Encryption::Require, true, true, true},         {"server", Encryption::VerifyCa, true, true, true},
            {"server", Encryption::VerifyFull, true, true, true},      {"server", Encryption::VerifyFull, false, false, false},
            {"server", Encryption::VerifyCa, false, false, false},     {"otherhost", Encryption::Prefer, true, true, true},
            {"otherhost", Encryption::Require, true, true, true},      {"otherhost", Encryption::VerifyCa, true, true, true},
            {"otherhost", Encryption::VerifyFull, true, false, false}, {"selfsigned", Encryption::Disable, true, true, false},
            {"selfsigned", Encryption::Prefer, true, true, true},      {"selfsigned", Encryption::Require, true, true, true},
            {"selfsigned", Encryption::VerifyCa, true, false, false},  {"selfsigned", Encryption::VerifyFull, true, false, false},
        };
        for (const Case& c : cases)
            QTest::addRow("%s, %s%s", c.certificate, qPrintable(ado::EncryptionName(c.mode)),
                          c.withCaFile ? "" : ", system store")
                << QString::fromLatin1(c.certificate) << int(c.mode) << c.withCaFile << c.connects << c.encrypted;
    }
    void modesAgainstCertificates() {
        QFETCH(QString, certificate);
        QFETCH(int, mode);
        QFETCH(bool, withCaFile);
        QFETCH(bool, connects);
        QFETCH(bool, encrypted);
        POSTGRESQL_OR_SKIP();
        if (qEnvironmentVariableIsEmpty("TIRVASSO_TEST_PG_TLS_DIR")) QSKIP("the test server speaks no TLS");
        QVERIFY(UseCertificate(certificate));
        const QString ca = withCaFile ? qEnvironmentVariable("TIRVASSO_TEST_TLS_DIR") + QStringLiteral("/ca.pem") : QString();
        ado::Connection connection(dir_.path());
        const auto caught = db_test::Caught([&] {
            connection.Open(
                Target(test_db::PostgreSqlServer(), test_db::PostgreSqlPassword(), static_cast<ado::Encryption>(mode), ca));
        });
        QVERIFY2((connection.State() == ado::adStateOpen) == connects,
                 connection.GetErrors().Count() ? connection.GetErrors().Item(0).Description.c_str() : "connected");
        if (!connects) {
            QVERIFY(caught.has_value());
            QVERIFY(connection.GetErrors().Count() >= 1);
            QVERIFY(!ErrorsHold(connection, test_db::PostgreSqlPassword()));
            return;
        }
        QCOMPARE(FirstValue(connection, QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")),
                 encrypted ? QString("1") : QString("0"));
        const auto* session = dynamic_cast<ado::detail::PgSession*>(connection.Backend().get());
        QVERIFY(session);
        // As the connection reports it to the "Connected to:" tooltip.
        QCOMPARE(connection.Protection(), !encrypted ? ado::LinkProtection::Plain
                                          : ado::VerifiesCertificate(static_cast<ado::Encryption>(mode))
                                              ? ado::LinkProtection::Verified
                                              : ado::LinkProtection::Encrypted);
    }

    // A proxy on the path answers the SSLRequest with 'N': the modes that must encrypt fail, the
    // others go on in plain TCP (the server's SCRAM login sends no password).
    void strippedTls_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("connects");
        for (ado::Encryption mode : {ado::Encryption::Disable, ado::Encryption::Prefer, ado::Encryption::Require,
                                     ado::Encryption::VerifyCa, ado::Encryption::VerifyFull})
            QTest::addRow("%s", qPrintable(ado::EncryptionName(mode))) << int(mode) << !ado::RequiresEncryption(mode);
    }
    void strippedTls() {
        QFETCH(int, mode);
        QFETCH(bool, connects);
        POSTGRESQL_OR_SKIP();
        PgFake proxy(PgFake::Role::DecliningProxy,
                     static_cast<quint16>(test_db::PostgreSqlServer().section(QLatin1Char(':'), -1).toUInt()));
        QVERIFY(proxy.Port() > 0);
        const QString ca = qEnvironmentVariable("TIRVASSO_TEST_TLS_DIR") + QStringLiteral("/ca.pem");
        ado::Connection connection(dir_.path());
        db_test::Caught([&] {
            connection.Open(Target(QStringLiteral("127.0.0.1:%1").arg(proxy.Port()), test_db::PostgreSqlPassword(),
                                   static_cast<ado::Encryption>(mode), ca));
        });
        QVERIFY2((connection.State() == ado::adStateOpen) == connects,
                 connection.GetErrors().Count() ? connection.GetErrors().Item(0).Description.c_str() : "connected");
        if (static_cast<ado::Encryption>(mode) != ado::Encryption::Disable) QVERIFY(proxy.Declined() >= 1);
        if (!connects) QVERIFY(connection.GetErrors().Count() >= 1);
        QVERIFY(!proxy.Received().contains(test_db::PostgreSqlPassword().toUtf8()));
    }

    // A fake server asks for the password in clear text: it never gets it. Over a link that may
    // stay plain the connect ends with a record that says why; the modes that must encrypt fail
    // at the refused SSLRequest.
    void cleartextPasswordRequest_data() {
        QTest::addColumn<int>("mode");
        for (ado::Encryption mode : {ado::Encryption::Disable, ado::Encryption::Prefer, ado::Encryption::Require,
                                     ado::Encryption::VerifyCa, ado::Encryption::VerifyFull})
            QTest::addRow("%s", qPrintable(ado::EncryptionName(mode))) << int(mode);
    }
    void cleartextPasswordRequest() {
        QFETCH(int, mode);
        PgFake fake(PgFake::Role::CleartextServer);
        QVERIFY(fake.Port() > 0);
        const QString secret = QStringLiteral("Clear-%1-Secret").arg(QCoreApplication::applicationPid());
        ado::Connection connection(dir_.path());
        const auto caught = db_test::Caught([&] {
            connection.Open(
                Target(QStringLiteral("127.0.0.1:%1").arg(fake.Port()), secret, static_cast<ado::Encryption>(mode), QString()));
        });
        QVERIFY(caught.has_value());
        QCOMPARE(connection.State(), ado::adStateClosed);
        QVERIFY(!fake.Received().contains(secret.toUtf8()));
        QVERIFY(connection.GetErrors().Count() >= 1);
        if (!ado::RequiresEncryption(static_cast<ado::Encryption>(mode)))
            QVERIFY2(ErrorsHold(connection, QStringLiteral("password in clear text")),
                     connection.GetErrors().Item(0).Description.c_str());
        QVERIFY(!ErrorsHold(connection, secret));
    }

    // Any character in a name reaches the server as typed: a database whose name holds ";" and
    // quotes opens, and a password of 40,000 characters is refused by the server, not by a crash.
    void namesAsTyped() {
        POSTGRESQL_OR_SKIP();
        const QString database = QStringLiteral("tv;odd 'name\"");
        QVERIFY(test_db::PostgreSqlFreshDatabase(database, QStringLiteral("CREATE TABLE t (id int PRIMARY KEY);")));
        ado::Connection connection(dir_.path());
        connection.Open(Target(test_db::PostgreSqlServer(), test_db::PostgreSqlPassword(), ado::Encryption::Prefer, QString()));
        connection.SetDefaultDatabase(database);
        QCOMPARE(FirstValue(connection, QStringLiteral("SELECT current_database()")), database);
        connection.Close();
        // A password as long as the field takes reaches the server (which refuses it); a longer one
        // is refused before the library sees it, naming the field and never the value.
        const QString longPassword(ado::LimitOf(ado::LimitedField::Password).maxCharacters, QLatin1Char('p'));
        QVERIFY(db_test::Caught([&] {
                    connection.Open(Target(test_db::PostgreSqlServer(), longPassword, ado::Encryption::Prefer, QString()));
                }).has_value());
        QCOMPARE(connection.State(), ado::adStateClosed);
        QVERIFY(ErrorsHold(connection, QStringLiteral("password authentication failed")));
        const QString tooLong(40000, QLatin1Char('q'));
        const std::optional<ComError> refused = db_test::Caught(
            [&] { connection.Open(Target(test_db::PostgreSqlServer(), tooLong, ado::Encryption::Prefer, QString())); });
        QVERIFY(refused.has_value());
        QCOMPARE(quint32(refused->Code()), quint32(hr::InvalidArg));
        const QString why = QString::fromStdString(refused->Description().value_or(std::string()));
        QVERIFY2(why.contains(QLatin1String("password")), qPrintable(why));
        QVERIFY(!why.contains(tooLong.left(64)));
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(PgTlsTest)
#include "test_pg_tls.moc"
