#pragma once
// Start-up and shut-down of the runtime that the media and database layers stand on:
// GStreamer and the ODBC environment. Started once per process by the main window; its own
// target, so that only the viewer links GStreamer.

#include "platform/OdbcEnvironment.h"

#include <QString>
#include <functional>

namespace platform_runtime {

// Starts GStreamer and allocates the process's ODBC environment. False, with *why set, on failure.
bool Initialize(QString* why = nullptr);
// Frees the ODBC environment. Nothing of the database layer may be used afterwards.
void Uninitialize();
bool IsInitialized();

// Tests make start-up fail with this; an empty function restores the real start-up.
void SetInitializeOverride(std::function<bool(QString*)> override);

}  // namespace platform_runtime
