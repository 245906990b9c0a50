#pragma once
// The shell's "open" verb: hands a file to the program the desktop associates with it.

#include <QString>
#include <functional>

// False when the path is empty, the file is missing or no program takes it.
bool ShellOpen(const QString& path);

// Tests replace the desktop with this; an empty function restores it.
void SetShellOpenOverride(std::function<bool(const QString&)> override);
