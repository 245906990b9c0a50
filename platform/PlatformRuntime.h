#pragma once
// Start-up and shut-down of the runtime that the media and database layers stand on:
// GStreamer and the ODBC environment. Started once per process by the main window.

#include <QString>
#include <functional>

namespace platform_runtime {

// Starts GStreamer and allocates the process's ODBC environment. False, with *why set, on failure.
bool Initialize(QString* why = nullptr);
// Frees the ODBC environment. Nothing of the database layer may be used afterwards.
void Uninitialize();
bool IsInitialized();

// The process's ODBC environment handle (SQLHENV), allocated on first use with ODBC 3 behaviour.
// nullptr when it cannot be allocated.
void* OdbcEnvironment();

// Tests make start-up fail with this; an empty function restores the real start-up.
void SetInitializeOverride(std::function<bool(QString*)> override);

}  // namespace platform_runtime
