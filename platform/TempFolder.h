#pragma once
// The folders of the temp files (temp.jpg, temp.txt, the spill files of large values). There is no
// temp folder for the process as a whole: each owner (the viewer window, a command-line run) makes
// its own InstanceTempFolder and hands it (a TempFolderRef) to whatever writes or opens temp files for it.

#include <QString>

// Full path of a temp file: the name resolved against the owner's folder (the process's current
// directory is never changed for it: other threads run beside the user-interface thread). Empty
// when the owner has no folder: a temp file is never written beside whatever the current directory
// happens to be.
QString TempFilePath(const QString& folder, const QString& name);

// The folder of this user's own under the system temp path, "<temp>/tirvasso-<uid>", created with
// mode 0700 and opened without following a link. Returns a descriptor of it (close it) and sets
// *folder to its path ending in "/"; refused (-1 and *why set) when the path is a link, not a
// directory, not ours, or open to others: fixed names in a shared folder would let another user
// plant links.
int OpenPrivateTempFolder(const QString& systemTempPath, QString* folder, QString* why = nullptr);

// The same folder as a path ending in "/"; empty (and *why set) when it is refused.
QString PrivateTempFolder(const QString& systemTempPath, QString* why = nullptr);
