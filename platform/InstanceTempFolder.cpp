#include "platform/InstanceTempFolder.h"

#include "platform/TempFolder.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRandomLength = 6;  // mkdtemp's XXXXXX

struct InstanceName {
    bool matches = false;
    bool staging = false;  // ".<pid>-<random>": made, not yet locked and renamed
    pid_t pid = 0;
};

// "<pid>-<random>" or ".<pid>-<random>", the random part of letters and digits as mkdtemp makes it.
InstanceName ParseInstanceName(const char* name) {
    InstanceName parsed;
    const char* p = name;
    if (*p == '.') {
        parsed.staging = true;
        ++p;
    }
    const char* digits = p;
    long long pid = 0;
    while (*p >= '0' && *p <= '9' && p - digits < 10) pid = pid * 10 + (*p++ - '0');
    if (p == digits || *p != '-' || pid <= 0) return parsed;
    ++p;
    for (int i = 0; i < kRandomLength; ++i, ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return parsed;
    if (*p != '\0') return parsed;
    parsed.matches = true;
    parsed.pid = static_cast<pid_t>(pid);
    return parsed;
}

bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Calls visit with the name of every entry of the folder (an open descriptor, which stays open).
template <typename Visit>
void ForEachEntry(int folderFd, Visit visit) {
    const int listFd = dup(folderFd);
    if (listFd < 0) return;
    DIR* list = fdopendir(listFd);
    if (!list) {
        close(listFd);
        return;
    }
    rewinddir(list);
    while (const dirent* entry = readdir(list)) visit(entry->d_name);
    closedir(list);
}

// Unlinks every entry of the folder but sub-folders (the program makes none; one found is left, and
// with it the folder). unlinkat removes a link itself, never what it points to.
void RemoveFolderContents(int folderFd) {
    ForEachEntry(folderFd, [folderFd](const char* entryName) {
        if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0) return;
        struct stat info {};
        if (fstatat(folderFd, entryName, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) return;
        unlinkat(folderFd, entryName, 0);
    });
}

// True when the instance that made the folder no longer runs: its lock can be taken (or it has
// none), or, for a folder still being made, its process is gone.
bool IsStale(int folderFd, const InstanceName& name) {
    if (name.staging) return !ProcessRuns(name.pid);
    const int lockFd = openat(folderFd, kInstanceLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (lockFd < 0) return errno == ENOENT;
    struct stat info {};
    // The lock is given back when the descriptor closes; the folder is removed before anyone
    // else can see it free, and a second remover only finds it empty.
    const bool free = fstat(lockFd, &info) == 0 && S_ISREG(info.st_mode) && flock(lockFd, LOCK_EX | LOCK_NB) == 0;
    close(lockFd);
    return free;
}

}  // namespace

void RemoveStaleInstanceFolders(int privateFolderFd) {
    ForEachEntry(privateFolderFd, [privateFolderFd](const char* entryName) {
        const InstanceName name = ParseInstanceName(entryName);
        if (!name.matches) return;
        const int folderFd = openat(privateFolderFd, entryName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0) return;
        struct stat info {};
        if (fstat(folderFd, &info) == 0 && info.st_uid == getuid() && IsStale(folderFd, name)) {
            RemoveFolderContents(folderFd);
            unlinkat(privateFolderFd, entryName, AT_REMOVEDIR);
        }
        close(folderFd);
    });
}

InstanceTempFolder::InstanceTempFolder(const QString& systemTempPath, Making making) : systemTempPath_(systemTempPath) {
    if (making == Making::Now) MadeState();
}

const InstanceTempFolder::State& InstanceTempFolder::MadeState() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!state_.tried) state_ = Make(systemTempPath_);
    return state_;
}

InstanceTempFolder::State InstanceTempFolder::CurrentState() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

// Once made the state never changes again, so the path handed out stays valid without the lock.
const QString& InstanceTempFolder::Path() const { return MadeState().path; }
bool InstanceTempFolder::Made() const { return CurrentState().tried; }
QString InstanceTempFolder::Refusal() const { return CurrentState().refusal; }

InstanceTempFolder::State InstanceTempFolder::Make(const QString& systemTempPath) {
    State state;
    state.tried = true;
    QString privateFolder;
    const int privateFd = OpenPrivateTempFolder(systemTempPath, &privateFolder, &state.refusal);
    if (privateFd >= 0) {
        RemoveStaleInstanceFolders(privateFd);
        if (!MakeOwnFolder(privateFd, privateFolder, state))
            state.refusal = QStringLiteral("no instance folder can be made in %1").arg(privateFolder);
        close(privateFd);
    }
    if (state.path.isEmpty()) MakeFreshFolder(systemTempPath, state);
    return state;
}

// Made under a staging name, locked, and only then renamed to the instance pattern, so a start-up
// beside it never sees an unlocked folder of a running instance.
bool InstanceTempFolder::MakeOwnFolder(int privateFolderFd, const QString& privateFolder, State& state) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray stagingName = "." + QByteArray::number(getpid()) + "-XXXXXX";
        QByteArray staging = QFile::encodeName(privateFolder) + stagingName;
        if (!mkdtemp(staging.data())) return false;
        const QByteArray staged = staging.mid(staging.lastIndexOf('/') + 1);
        const QByteArray name = staged.mid(1);
        const int folderFd = openat(privateFolderFd, staged.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int lockFd = -1;
        if (folderFd >= 0) lockFd = openat(folderFd, kInstanceLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lockFd >= 0 && flock(lockFd, LOCK_EX | LOCK_NB) == 0 &&
            renameat2(privateFolderFd, staged.constData(), privateFolderFd, name.constData(), RENAME_NOREPLACE) == 0) {
            state.folderFd = folderFd;
            state.lockFd = lockFd;
            state.path = privateFolder + QFile::decodeName(name) + QLatin1Char('/');
            return true;
        }
        if (folderFd >= 0) {
            RemoveFolderContents(folderFd);
            close(folderFd);
        }
        if (lockFd >= 0) close(lockFd);
        unlinkat(privateFolderFd, staged.constData(), AT_REMOVEDIR);
    }
    return false;
}

void InstanceTempFolder::MakeFreshFolder(const QString& systemTempPath, State& state) {
    if (systemTempPath.isEmpty()) return;
    QString base = systemTempPath;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    QByteArray folder = QFile::encodeName(base + QStringLiteral("/tirvasso-") + QString::number(getuid())) + "-XXXXXX";
    if (!mkdtemp(folder.data())) return;
    const int folderFd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        rmdir(folder.constData());
        return;
    }
    state.folderFd = folderFd;
    state.path = QFile::decodeName(folder) + QLatin1Char('/');
}

InstanceTempFolder::~InstanceTempFolder() {
    if (state_.folderFd >= 0) {
        RemoveFolderContents(state_.folderFd);
        close(state_.folderFd);
        QByteArray folder = QFile::encodeName(state_.path);
        folder.chop(1);
        rmdir(folder.constData());
    }
    // The lock goes last: until the folder is gone no other start-up may take it for stale.
    if (state_.lockFd >= 0) close(state_.lockFd);
}

QString InstanceTempFolder::RefusalLogLine() const {
    const State state = CurrentState();
    if (state.refusal.isEmpty()) return QString();
    if (state.path.isEmpty())
        return QStringLiteral(
                   "Temp folder refused: %1; no private folder could be made, record content is not "
                   "written to temp files.")
            .arg(state.refusal);
    return QStringLiteral("Temp folder refused: %1; temp files go to %2 instead.").arg(state.refusal, state.path);
}
