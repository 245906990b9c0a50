#include "platform/log/PrivateAppend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

PrivateAppend Refused(int fd, const std::string& path, const char* reason) {
    ::close(fd);
    PrivateAppend result;
    result.refusal = path + ": " + reason + "; nothing is written to it";
    return result;
}

}  // namespace

PrivateAppend OpenPrivateAppend(const std::string& path) {
    PrivateAppend result;
    if (path.empty()) return result;
    // O_NONBLOCK: a planted pipe must not hold the open until someone reads it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP) result.refusal = path + ": is a symbolic link; it is not followed and nothing is written to it";
        // A pipe or device that nobody reads: planted as surely as one that somebody does.
        if (errno == ENXIO) result.refusal = path + ": is not a regular file; nothing is written to it";
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) return Refused(fd, path, "is not a regular file");
    // A second name is as good as a link: the entries would land in whatever file it shares.
    if (info.st_nlink != 1) return Refused(fd, path, "has more than one name (a hard link)");
    if (info.st_uid != ::geteuid()) return Refused(fd, path, "belongs to another user");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) ::fchmod(fd, info.st_mode & S_IRWXU);
    result.fd = fd;
    return result;
}
