#include "db/ado/FileBatch.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace ado {

FileBatch::FileBatch(const QString& folder) {
    folderFd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

FileBatch::~FileBatch() {
    files_.clear();
    if (folderFd_ >= 0) ::close(folderFd_);
}

void FileBatch::Add(std::unique_ptr<TargetFile> file, const QString& path) { files_.emplace_back(std::move(file), path); }

bool FileBatch::Publish() {
    if (files_.empty()) return true;
    const auto fail = [this](const QString& why) {
        error_ = why;
        files_.clear();
        return false;
    };
    // Every file's content first, then the names: one syncfs for the batch (2,000 values of
    // 64 KiB took a third longer with an fdatasync a file).
    if (folderFd_ < 0 || ::syncfs(folderFd_) != 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
    for (auto& [file, path] : files_)
        if (!file->Commit(path, true, false)) return fail(file->ErrorString());
    files_.clear();
    if (::fsync(folderFd_) != 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

}  // namespace ado
