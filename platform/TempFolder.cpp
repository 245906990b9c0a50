#include "platform/TempFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString& TempFolderStorage() {
    static QString folder;
    return folder;
}
}  // namespace

const QString& TempFolder() { return TempFolderStorage(); }
void SetTempFolder(const QString& folder) { TempFolderStorage() = folder; }

QString TempFilePath(const QString& name) {
    const QString& folder = TempFolder();
    if (folder.isEmpty()) return name;
    if (folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString PrivateTempFolder(const QString& systemTempPath, QString* why) {
    auto refuse = [why](const QString& reason) {
        if (why) *why = reason;
        return QString();
    };
    if (systemTempPath.isEmpty()) return refuse(QStringLiteral("no system temp path"));
    QString base = systemTempPath;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QString folder = base + QStringLiteral("/tirvasso-") + QString::number(getuid());
    const QByteArray native = QFile::encodeName(folder);

    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(QStringLiteral("cannot create %1").arg(folder));
    struct stat info {};
    if (lstat(native.constData(), &info) != 0) return refuse(QStringLiteral("cannot inspect %1").arg(folder));
    if (S_ISLNK(info.st_mode)) return refuse(QStringLiteral("%1 is a link").arg(folder));
    if (!S_ISDIR(info.st_mode)) return refuse(QStringLiteral("%1 is not a folder").arg(folder));
    if (info.st_uid != getuid()) return refuse(QStringLiteral("%1 belongs to another user").arg(folder));
    if ((info.st_mode & 0077) != 0) return refuse(QStringLiteral("%1 is open to other users").arg(folder));
    return folder + QLatin1Char('/');
}

QString ResolveTempFolder(const QString& systemTempPath, const QString& currentDirectory) {
    const QString privateFolder = PrivateTempFolder(systemTempPath);
    if (!privateFolder.isEmpty()) return privateFolder;
    // Only a folder made just now is taken: one that already exists may not be ours.
    const QString fallback = currentDirectory + QStringLiteral("/Temp/");
    if (mkdir(QFile::encodeName(fallback).constData(), 0700) == 0) return fallback;
    return currentDirectory;
}
