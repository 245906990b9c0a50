#pragma once
// The shell's "open" verb: hands a file to the program the desktop associates with it.

#include <QString>
#include <functional>

class QObject;

// Hands the file to the desktop's opener (xdg-open) without waiting for it. done is called once,
// on the calling thread, with whether a program took the file: false when the path is empty, the
// file is missing, the opener cannot be started or it exits with failure (no program registered
// for the file, or the one registered failed). done is dropped when context is destroyed first.
// The opener may run the viewer in the foreground; it is left running when the program ends.
void ShellOpen(const QString& path, QObject* context, std::function<void(bool opened)> done);

// Tests replace the desktop with this; an empty function restores it.
void SetShellOpenOverride(std::function<bool(const QString&)> override);
