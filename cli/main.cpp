// tirvasso-cli: the database layer from the command line: catalogs, sniffing, export, insert,
// update, delete and save of records.

#include "cli/CliCommands.h"
#include "db/DbSession.h"
#include "platform/InstanceTempFolder.h"
#include "platform/ProgramVersion.h"
#include "platform/log/FailureMessage.h"
#include "platform/log/RunLog.h"
#include "platform/log/RunLogLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>

namespace {

void Print(FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        Print(stdout, CliUsage() + QLatin1Char('\n'));
        return 0;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        Print(stdout, QStringLiteral("tirvasso-cli ") + ProgramVersion() + QLatin1Char('\n'));
        return 0;
    }
    const std::unique_ptr<CRunLog> runLog = OpenRunLogFromRegistry(QDir::currentPath());
    // Made only when a value has to go to a file on its way (most runs need none), and removed with
    // everything in it when main returns; a run that is killed leaves it to the next start.
    const auto tempFolder = std::make_shared<InstanceTempFolder>(QDir::tempPath(), InstanceTempFolder::Making::OnFirstUse);
    // Lines go out as they come, so long exports show their progress.
    const CliSinks sinks{[](const QString& line) {
                             Print(stdout, line + QLatin1Char('\n'));
                             std::fflush(stdout);
                         },
                         [](const QString& line) { Print(stderr, line + QLatin1Char('\n')); }};
    DbSession session;
    session.runLog = runLog.get();
    session.tempFolder = TempFolderRef(tempFolder);
    const CliResult result = RunCli(session, arguments, sinks);
    CloseDbSession(session);
    ReleaseDbSession(session);
    if (const QString refusal = tempFolder->RefusalLogLine(); !refusal.isEmpty()) runLog->Write(refusal.toStdString());
    if (result.exitCode != 0) {
        // The program's line, then why (the driver's words the run log kept) on a line of its own.
        Print(stderr, FailureLine(result.error.simplified(), runLog.get()) + QLatin1Char('\n'));
        if (const std::string cause = runLog->TakeFailureCause(); !cause.empty())
            Print(stderr, QString::fromStdString(cause) + QLatin1Char('\n'));
    }
    return result.exitCode;
}
