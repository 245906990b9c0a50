#include "db/ado/TargetFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace ado {
namespace {

// A saved file is put on disk at the end; its content starts on its way there every few MiB as
// it is written, so that the disk works while the value still comes and the last sync has little
// left to wait for (and a large save does not fill the page cache with dirty pages).
constexpr qint64 kWriteBackWindow = 8 * 1024 * 1024;

// The folder and the name of a path, as the file system spells them.
bool Split(const QString& path, QByteArray* folder, QByteArray* name) {
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    *folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    *name = native.mid(slash + 1);
    return !name->isEmpty() && *name != "." && *name != "..";
}

QByteArray ProcLink(int fd) { return "/proc/self/fd/" + QByteArray::number(fd); }

// A hidden name beside the target, for a file that is renamed onto it when whole. Drawn from the
// system's source: seeding the global generator on first use cost a short save a few tenths of a
// millisecond, about what its sync costs.
QByteArray FreshName(const QByteArray& name) {
    return "." + name + "." + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

}  // namespace

bool TargetFile::Failed() {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool TargetFile::Create(const QString& path, Access access) {
    Discard();
    QByteArray name;
    if (!Split(path, &folder_, &name)) {
        errno = EISDIR;
        return Failed();
    }
    folderFd_ = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) return Failed();
    // A file without a name, named at Commit through its /proc link: where either is missing, a
    // fresh hidden name instead.
    const mode_t mode = access == Access::Private ? 0600 : 0666;
    fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    struct stat link {};
    if (fd_ >= 0 && ::stat(ProcLink(fd_).constData(), &link) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    for (int attempt = 0; fd_ < 0 && attempt < 16; ++attempt) {
        fresh_ = FreshName(name);
        fd_ = ::openat(folderFd_, fresh_.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    access_ = access;
    if (fd_ < 0) {
        fresh_.clear();
        const int error = errno;
        Discard();
        errno = error;
        return Failed();
    }
    return true;
}

bool TargetFile::WriteAt(qint64 offset, const char* data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, static_cast<size_t>(size - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return Failed();
        }
        done += n;
    }
    size_ = std::max(size_, offset + size);
    if (access_ == Access::AsSaved && size_ - writtenBack_ >= kWriteBackWindow) {
        // Only a start: a failure here is met again, and reported, by the sync at Commit.
        ::sync_file_range(fd_, writtenBack_, size_ - writtenBack_, SYNC_FILE_RANGE_WRITE);
        writtenBack_ = size_;
    }
    return true;
}

bool TargetFile::ReadAt(qint64 offset, char* data, qint64 size) const {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, data + done, static_cast<size_t>(size - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

bool TargetFile::Commit(const QString& path, bool replace, bool sync) {
    QByteArray folder, name;
    if (fd_ < 0 || !Split(path, &folder, &name) || folder != folder_) {
        Discard();
        errno = EINVAL;
        return Failed();
    }
    const auto fail = [this] {
        const int error = errno;
        Discard();
        errno = error;
        return Failed();
    };
    // A saved file keeps the permissions of the one it replaces, as an editor's save does.
    struct stat replaced {};
    if (access_ == Access::AsSaved && ::fstatat(folderFd_, name.constData(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(replaced.st_mode))
        ::fchmod(fd_, replaced.st_mode & 07777);
    if (sync && ::fsync(fd_) != 0) return fail();
    if (fresh_.isEmpty()) {
        // The unnamed file gets its name through its link while still open: the target's own when
        // no file may be replaced (link(2) refuses an existing name), else a fresh hidden one that
        // is then renamed onto the target.
        const QByteArray link = ProcLink(fd_);
        // Where no file has the name yet, it is the one link needed (link(2) never replaces).
        if (replace && ::linkat(AT_FDCWD, link.constData(), folderFd_, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            ::close(std::exchange(fd_, -1));
            Discard();
            return true;
        }
        if (!replace) {
            if (::linkat(AT_FDCWD, link.constData(), folderFd_, name.constData(), AT_SYMLINK_FOLLOW) != 0) return fail();
            ::close(std::exchange(fd_, -1));
            Discard();
            return true;
        }
        for (int attempt = 0; fresh_.isEmpty() && attempt < 16; ++attempt) {
            const QByteArray candidate = FreshName(name);
            if (::linkat(AT_FDCWD, link.constData(), folderFd_, candidate.constData(), AT_SYMLINK_FOLLOW) == 0)
                fresh_ = candidate;
            else if (errno != EEXIST)
                return fail();
        }
        if (fresh_.isEmpty()) return fail();
    }
    if (::close(std::exchange(fd_, -1)) != 0) return fail();
    bool named = false;
    if (replace) {
        named = ::renameat(folderFd_, fresh_.constData(), folderFd_, name.constData()) == 0;
    } else {
        named = ::renameat2(folderFd_, fresh_.constData(), folderFd_, name.constData(), RENAME_NOREPLACE) == 0;
        // A file system without RENAME_NOREPLACE: link(2) refuses an existing name as well.
        if (!named && errno == EINVAL) {
            named = ::linkat(folderFd_, fresh_.constData(), folderFd_, name.constData(), 0) == 0;
            if (named) ::unlinkat(folderFd_, fresh_.constData(), 0);
        }
    }
    if (!named) return fail();
    fresh_.clear();
    Discard();
    return true;
}

void TargetFile::Discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!fresh_.isEmpty() && folderFd_ >= 0) ::unlinkat(folderFd_, fresh_.constData(), 0);
    fresh_.clear();
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
    size_ = 0;
    writtenBack_ = 0;
}

}  // namespace ado
