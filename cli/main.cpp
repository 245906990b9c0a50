// tirvasso-cli: lists databases, tables and media columns of a server through the database layer.

#include "app/RunLog.h"
#include "cli/CliCommands.h"
#include "db/DbSession.h"
#include "platform/Registry.h"
#include "platform/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// The run log where the program keeps it: the "appDir" folder, else the start-up directory when
// the key exists, else none.
void OpenRunLog() {
    std::string path;
    if (const auto key = RegistryKey::Open(kTirvassoKey)) {
        if (const auto appDir = key->QueryValue(QStringLiteral("appDir")))
            path = appDir->toStdString() + std::string(kRunLogFileName);
        else
            path = QFile::encodeName(QDir::currentPath()).toStdString() + std::string(kRunLogFileName);
    }
    SetRunLog(std::make_unique<CRunLog>(path));
}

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
    SetTempFolder(ResolveTempFolder(QDir::tempPath(), QDir::currentPath()));
    OpenRunLog();
    const CliResult result = RunCli(arguments);
    CloseDbSession();
    ReleaseDbSession();
    SetRunLog(nullptr);
    Print(stdout, result.output);
    if (result.exitCode != 0) Print(stderr, result.error.simplified() + QLatin1Char('\n'));
    return result.exitCode;
}
