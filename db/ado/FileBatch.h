#pragma once
// Files of one folder, each written whole without a name (Stream::Park hands over its open
// TargetFile), given their names together: Publish puts the whole file system on disk once
// (syncfs), then names each file, replacing a file there as a save does, then puts the folder on
// disk. A file never has its name before its content is on disk, and a file not yet named has no
// name at all, so a crash or a kill leaves no file that looks whole and is not, and no stray one;
// the writing of a file never waits for the sync of the one before.

#include "db/ado/TargetFile.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace ado {

class FileBatch {
public:
    explicit FileBatch(const QString& folder);
    // Drops the files not yet published.
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // The file (made for a path in the folder) is to get the name path.
    void Add(std::unique_ptr<TargetFile> file, const QString& path);
    // Files waiting: each holds two descriptors until Publish.
    std::size_t Waiting() const { return files_.size(); }
    // False with ErrorString() set; the files not named then are dropped.
    bool Publish();
    QString ErrorString() const { return error_; }

private:
    int folderFd_ = -1;
    std::vector<std::pair<std::unique_ptr<TargetFile>, QString>> files_;
    QString error_;
};

}  // namespace ado
