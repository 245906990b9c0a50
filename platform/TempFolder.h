#pragma once
// The folder of the temp files (temp.jpg, temp.txt, ...) and the directory the program started in.
// Both are fixed once at start-up and read by everything that writes or opens a temp file.

#include <QString>

// The process-wide folder of the temp files; empty until set. It ends with "/" when it came from
// the system temp path.
const QString& TempFolder();
void SetTempFolder(const QString& folder);

// Full path of a temp file: the name resolved against TempFolder() (the process's current directory
// is never changed for it: other threads run beside the user-interface thread).
QString TempFilePath(const QString& name);

// A folder of this user's own under the system temp path, created with mode 0700, ending in "/".
// Refused (empty result and *why set) when the path is a link, not a directory, not ours, or open
// to others: fixed names in a shared folder would let another user plant links.
QString PrivateTempFolder(const QString& systemTempPath, QString* why = nullptr);

// The start-up rule: the private folder under the system temp path when it can be had; otherwise
// the current directory plus "/Temp/" when that folder could be created just now, otherwise the
// bare current directory.
QString ResolveTempFolder(const QString& systemTempPath, const QString& currentDirectory);
