#pragma once
// A test server of one test alone, run by one of the scripts of tests/servers into the test's own
// folder, so that killing it disturbs no other test. The script's "start" prints the environment
// lines the shared servers give (export NAME=value); "resume" starts it again on what a kill left
// of its data; "stop" ends it.

#include "tests/support/TestDatabases.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <signal.h>
#include <sys/types.h>

class PrivateServer {
public:
    // kind: the server kind it is, for the count of rows; script: the file name in tests/servers;
    // pidFile: the file in folder that holds the pid; portVariable: the environment line that tells the port.
    PrivateServer(std::int32_t kind, const QString& script, const QString& folder, const QString& pidFile,
                  const QString& portVariable)
        : kind_(kind),
          script_(qEnvironmentVariable("TIRVASSO_SOURCE_DIR") + QStringLiteral("/tests/servers/") + script),
          folder_(folder),
          pidFile_(pidFile),
          portVariable_(portVariable) {}
    ~PrivateServer() { QProcess::execute(QStringLiteral("bash"), {script_, QStringLiteral("stop"), folder_}); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool Start() {
        QProcess process;
        process.start(QStringLiteral("bash"), {script_, QStringLiteral("start"), folder_});
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            // Why, for the test's output: the script's own words and the end of the server's log.
            qWarning("%s start failed: %s", qPrintable(script_), process.readAllStandardError().constData());
            QFile log(folder_ + QStringLiteral("/server.log"));
            if (log.open(QIODevice::ReadOnly)) qWarning("server.log: %s", log.readAll().right(3000).constData());
            return false;
        }
        static const QRegularExpression line(QStringLiteral("^export (\\w+)=(.*)$"), QRegularExpression::MultilineOption);
        auto it = line.globalMatch(QString::fromUtf8(process.readAllStandardOutput()));
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            values_[match.captured(1)] = match.captured(2);
        }
        if (Port().isEmpty()) return false;
        test_db::CountRow(kind_);
        return true;
    }
    bool Resume() { return QProcess::execute(QStringLiteral("bash"), {script_, QStringLiteral("resume"), folder_}) == 0; }

    // SIGKILL: no shutdown, no flush, connections cut as by a crash. Waits until it is gone.
    bool Kill() {
        QFile pidFile(folder_ + QLatin1Char('/') + pidFile_);
        if (!pidFile.open(QIODevice::ReadOnly)) return false;
        const pid_t pid = pidFile.readAll().trimmed().toInt();
        if (pid <= 0 || ::kill(pid, SIGKILL) != 0) return false;
        return QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }, 20000);
    }

    // The environment lines the shared test server gives, for code that reads them (test_db::*).
    QString Value(const QString& name) const { return values_.value(name); }
    QString Port() const { return Value(portVariable_); }

protected:
    const QString& Folder() const { return folder_; }

private:
    std::int32_t kind_;
    QString script_;
    QString folder_;
    QString pidFile_;
    QString portVariable_;
    QHash<QString, QString> values_;
};
