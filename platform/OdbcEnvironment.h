#pragma once
// The process's ODBC environment, which every ODBC connection of the data-access layer is allocated
// from. Apart from the runtime start-up so that the database layer and the command-line tool need
// no GStreamer.

#include <QString>

namespace platform_runtime {

// The process's ODBC environment handle (SQLHENV), allocated on first use with ODBC 3 behaviour
// (the driver manager loaded first). nullptr when it cannot be allocated; *unloaded, when given,
// is then the reason the driver manager could not be loaded (a sentence), or stays empty when it
// was loaded but refused the environment.
void* OdbcEnvironment(QString* unloaded = nullptr);
// Frees the environment; the next OdbcEnvironment() allocates a new one.
void FreeOdbcEnvironment();

}  // namespace platform_runtime
