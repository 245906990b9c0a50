#pragma once
// A file written in the folder of its target and given the target's name only once it is whole.
// Until then it has no name at all where the file system allows (O_TMPFILE), else a fresh hidden
// one beside the target: a failure, a cancel or a killed process leaves neither a part of the
// content under the target's name nor (where it has no name) a stray file. It is created without
// following a link.

#include <QByteArray>
#include <QString>

namespace ado {

class TargetFile {
public:
    TargetFile() = default;
    ~TargetFile() { Discard(); }
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Who may read the file: the user alone (mode 0600: temp files carrying record content), or
    // as a file the user saves (the mode of the file it replaces, else 0666 less the umask).
    enum class Access { Private, AsSaved };

    // A new, empty file in the folder of path. False with ErrorString() set.
    bool Create(const QString& path, Access access = Access::Private);
    bool IsOpen() const { return fd_ >= 0; }
    // Writes at offset (overwriting, extending at the end).
    bool WriteAt(qint64 offset, const char* data, qint64 size);
    // Reads back what was written.
    bool ReadAt(qint64 offset, char* data, qint64 size) const;
    qint64 Size() const { return size_; }

    // Gives the content the name path, in the folder Create was given: replacing a file there
    // when replace, else refusing one (a link counts as one; a link under the name is replaced,
    // never written through). sync puts the content on disk first, once. The file is closed after,
    // whatever the outcome; on failure nothing is left behind.
    bool Commit(const QString& path, bool replace, bool sync);
    // Drops the content; nothing of it stays.
    void Discard() noexcept;

    QString ErrorString() const { return error_; }

private:
    bool Failed();

    int folderFd_ = -1;
    int fd_ = -1;
    QByteArray folder_;
    QByteArray fresh_;  // the hidden name beside the target, when the file has one
    qint64 size_ = 0;
    qint64 writtenBack_ = 0;  // the file up to here is on its way to the disk already
    Access access_ = Access::Private;
    QString error_;
};

}  // namespace ado
