#pragma once
// Where the run log goes: the "appDir" folder of the registry key, the start-up directory when
// the key has no "appDir", and nowhere when there is no key at all.

#include <QString>
#include <string>

std::string RunLogPathFromRegistry(const QString& startupDirectory);

// Makes that log the process-wide one.
void OpenRunLogFromRegistry(const QString& startupDirectory);
