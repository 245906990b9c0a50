#pragma once
// The process's ODBC environment, which every ODBC connection of the data-access layer is allocated
// from. Apart from the runtime start-up so that the database layer and the command-line tool need
// no GStreamer.

#include <QString>

namespace platform_runtime {

// The process's ODBC environment handle (SQLHENV), allocated on first use with ODBC 3 behaviour
// (the driver manager loaded first); safe from any thread, and every thread gets the same one.
// nullptr when it cannot be allocated; *unloaded, when given, is then the reason the driver
// manager could not be loaded (a sentence), or stays empty when it was loaded but refused the
// environment.
void* OdbcEnvironment(QString* unloaded = nullptr);
// Frees the environment, unless a connection still stands on it; the next OdbcEnvironment()
// then allocates a new one.
void FreeOdbcEnvironment();

}  // namespace platform_runtime
