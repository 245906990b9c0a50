#pragma once
// Start-up and shut-down of the runtime that the database layer stands on: the ODBC environment.
// Started once per process by the main window. (GStreamer is the media player's own: it starts on a
// thread of its own, so that no window waits for its plugin scan.)

#include "platform/OdbcEnvironment.h"

#include <QString>
#include <functional>

namespace platform_runtime {

// Allocates the process's ODBC environment. False, with *why set, on failure.
bool Initialize(QString* why = nullptr);
// Frees the ODBC environment. Nothing of the database layer may be used afterwards.
void Uninitialize();
bool IsInitialized();

// Tests make start-up fail with this; an empty function restores the real start-up.
void SetInitializeOverride(std::function<bool(QString*)> override);

}  // namespace platform_runtime
