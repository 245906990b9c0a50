#pragma once
// Where the run log goes: the "appDir" folder of the registry key, the start-up directory when
// the key has no "appDir", and nowhere when there is no key at all.

#include "platform/log/RunLog.h"

#include <QString>

#include <memory>
#include <string>

std::string RunLogPathFromRegistry(const QString& startupDirectory);

// A log writing there, for its owner (the viewer, a command-line run) to keep.
std::unique_ptr<CRunLog> OpenRunLogFromRegistry(const QString& startupDirectory);
