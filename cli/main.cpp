// tirvasso-cli: the database layer from the command line: catalogs, sniffing, export, insert,
// update, delete and save of records.

#include "cli/CliCommands.h"
#include "db/DbSession.h"
#include "platform/InstanceTempFolder.h"
#include "platform/ProgramVersion.h"
#include "platform/Registry.h"
#include "platform/log/FailureMessage.h"
#include "platform/log/RunLog.h"
#include "platform/log/RunLogLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

void Print(FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
}

// The run log of a command-line run: TirvassoLog.log in the app folder, and none while no app
// folder is set (a script's working directory is no place for it).
std::string RunLogPath() {
    const auto key = RegistryKey::Open(kTirvassoKey);
    if (!key) return std::string();
    const auto appDir = key->QueryValue(QStringLiteral("appDir"));
    if (!appDir || appDir->isEmpty()) return std::string();
    return appDir->toStdString() + std::string(kRunLogFileName);
}

// Reads one line from the terminal on standard input with echo off, the prompt on standard error.
std::optional<QString> AskPassword() {
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    // Echo goes off before the prompt shows, so nothing typed after it is ever echoed.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return std::nullopt;
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    std::string line;
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    QString password = QString::fromLocal8Bit(line);
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments.contains(QStringLiteral("--version"))) {
        Print(stdout, QStringLiteral("tirvasso-cli ") + ProgramVersion() + QLatin1Char('\n'));
        return 0;
    }
    const auto runLog = std::make_unique<CRunLog>(RunLogPath());
    // Made only when a value has to go to a file on its way (most runs need none), and removed with
    // everything in it when main returns; a run that is killed leaves it to the next start.
    const auto tempFolder = std::make_shared<InstanceTempFolder>(QDir::tempPath(), InstanceTempFolder::Making::OnFirstUse);
    // Lines go out as they come, so long exports show what they have done. The progress line is
    // drawn only on a terminal, and taken away before any other line reaches that terminal.
    const bool progressShown = isatty(STDERR_FILENO) == 1;
    const bool outOnTerminal = isatty(STDOUT_FILENO) == 1;
    bool progressOnScreen = false;
    const auto clearProgress = [&progressOnScreen] {
        if (!progressOnScreen) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        progressOnScreen = false;
    };
    CliSinks sinks;
    sinks.out = [&](const QString& line) {
        if (outOnTerminal) clearProgress();
        Print(stdout, line + QLatin1Char('\n'));
        std::fflush(stdout);
    };
    sinks.err = [&](const QString& line) {
        clearProgress();
        Print(stderr, line + QLatin1Char('\n'));
    };
    if (progressShown)
        sinks.progress = [&](const QString& text) {
            if (text.isEmpty()) return clearProgress();
            Print(stderr, QStringLiteral("\r\033[K") + text);
            std::fflush(stderr);
            progressOnScreen = true;
        };
    if (isatty(STDIN_FILENO) == 1) sinks.askPassword = AskPassword;
    DbSession session;
    session.runLog = runLog.get();
    session.tempFolder = TempFolderRef(tempFolder);
    CliResult result = RunCli(session, arguments, sinks);
    CloseDbSession(session);
    ReleaseDbSession(session);
    if (const QString refusal = tempFolder->RefusalLogLine(); !refusal.isEmpty()) runLog->Write(refusal.toStdString());
    clearProgress();
    if (result.exitCode != 0) {
        // The program's line, then why (the driver's words the run log kept) on a line of its own.
        // A run without an app folder wrote no log, and does not send anyone looking for one.
        Print(stderr, FailureLine(result.error.simplified(), runLog.get()) + QLatin1Char('\n'));
        if (const std::string cause = runLog->TakeFailureCause(); !cause.empty())
            Print(stderr, QString::fromStdString(cause) + QLatin1Char('\n'));
    }
    return result.exitCode;
}
