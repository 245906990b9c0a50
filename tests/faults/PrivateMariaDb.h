#pragma once
// A MariaDB server of one test alone (tests/servers/mariadb.sh into the test's own folder), so that
// killing it disturbs no other test.

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <signal.h>
#include <sys/types.h>

inline QString MariaDbScript() { return qEnvironmentVariable("TIRVASSO_SOURCE_DIR") + QStringLiteral("/tests/servers/mariadb.sh"); }

class PrivateMariaDb {
public:
    explicit PrivateMariaDb(const QString& folder) : folder_(folder) {}
    ~PrivateMariaDb() { QProcess::execute(QStringLiteral("bash"), {MariaDbScript(), QStringLiteral("stop"), folder_}); }

    bool Start() {
        QProcess process;
        process.start(QStringLiteral("bash"), {MariaDbScript(), QStringLiteral("start"), folder_});
        if (!process.waitForFinished(120000) || process.exitCode() != 0) return false;
        static const QRegularExpression line(QStringLiteral("^export (\\w+)=(.*)$"), QRegularExpression::MultilineOption);
        auto it = line.globalMatch(QString::fromUtf8(process.readAllStandardOutput()));
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            values_[match.captured(1)] = match.captured(2);
        }
        return !Port().isEmpty();
    }
    // Starts it again on what the kill left of its data.
    bool Resume() { return QProcess::execute(QStringLiteral("bash"), {MariaDbScript(), QStringLiteral("resume"), folder_}) == 0; }

    // SIGKILL: no shutdown, no flush, connections cut as by a crash. Waits until it is gone.
    bool Kill() {
        QFile pidFile(folder_ + QStringLiteral("/mariadb.pid"));
        if (!pidFile.open(QIODevice::ReadOnly)) return false;
        const pid_t pid = pidFile.readAll().trimmed().toInt();
        if (pid <= 0 || ::kill(pid, SIGKILL) != 0) return false;
        return QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }, 20000);
    }

    // The environment lines the shared test server gives, for code that reads them (test_db::*).
    QString Value(const QString& name) const { return values_.value(name); }
    QString Port() const { return values_.value(QStringLiteral("TIRVASSO_TEST_MYSQL_PORT")); }
    QString Server() const { return QStringLiteral("127.0.0.1:") + Port(); }
    QString User() const { return values_.value(QStringLiteral("TIRVASSO_TEST_MYSQL_USER")); }
    QString Password() const { return values_.value(QStringLiteral("TIRVASSO_TEST_MYSQL_PASSWORD")); }

    // Runs SQL as root over the socket; the output of the last statement, tab-separated.
    QString Sql(const QString& sql, bool* ok = nullptr) const {
        QProcess process;
        process.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + folder_ + QStringLiteral("/mariadb.sock"),
                                                 QStringLiteral("-uroot"), QStringLiteral("-N"), QStringLiteral("-B"), QStringLiteral("-e"), sql});
        const bool done = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (ok) *ok = done;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private:
    QString folder_;
    QHash<QString, QString> values_;
};

