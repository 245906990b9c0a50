#pragma once
// An owner's temp folder as handed down to whatever writes temp files for it (connections,
// streams, the record display): either a folder that is there already, given by its path, or an
// instance folder that is made when its path is first asked for, so that a command-line run that
// never spills a value makes no folder at all.

#include <QString>

#include <memory>

class InstanceTempFolder;

class TempFolderRef {
public:
    // No folder: content that would need one fails instead of going anywhere else.
    TempFolderRef() = default;
    // A folder that exists (tests and callers that own a plain folder pass its path).
    TempFolderRef(QString existingFolder) : path_(std::move(existingFolder)) {}  // NOLINT(google-explicit-constructor)
    explicit TempFolderRef(std::shared_ptr<InstanceTempFolder> folder) : folder_(std::move(folder)) {}

    // Ends with "/" (an instance folder's does); empty when there is no folder. Asking may make
    // the instance folder; any thread may ask.
    QString Path() const;

private:
    QString path_;
    std::shared_ptr<InstanceTempFolder> folder_;
};
