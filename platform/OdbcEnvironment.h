#pragma once
// The process's ODBC environment, which every ODBC connection of the data-access layer is allocated
// from. Apart from the runtime start-up so that the database layer and the command-line tool need
// no GStreamer.

namespace platform_runtime {

// The process's ODBC environment handle (SQLHENV), allocated on first use with ODBC 3 behaviour.
// nullptr when it cannot be allocated.
void* OdbcEnvironment();
// Frees the environment; the next OdbcEnvironment() allocates a new one.
void FreeOdbcEnvironment();

}  // namespace platform_runtime
