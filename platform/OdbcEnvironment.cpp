#include "platform/OdbcEnvironment.h"

#include "platform/OdbcLibrary.h"

#include <mutex>

namespace platform_runtime {
namespace {

// Sessions connect on threads of their own: two first connects at once must find one
// environment, allocated once, and a free must not meet an allocation half done.
std::mutex g_mutex;
SQLHENV g_environment = SQL_NULL_HENV;

}  // namespace

void* OdbcEnvironment(QString* unloaded) {
    const std::lock_guard lock(g_mutex);
    if (g_environment != SQL_NULL_HENV) return g_environment;
    if (!LoadOdbc(unloaded)) return nullptr;
    SQLHENV environment = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(Odbc().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) return nullptr;
    if (!SQL_SUCCEEDED(Odbc().SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        Odbc().SQLFreeHandle(SQL_HANDLE_ENV, environment);
        return nullptr;
    }
    g_environment = environment;
    return g_environment;
}

void FreeOdbcEnvironment() {
    const std::lock_guard lock(g_mutex);
    if (g_environment == SQL_NULL_HENV) return;
    // The driver manager refuses while a connection still stands on it (a connect given up on
    // that still waits for its server): the environment then stays for that connection.
    if (SQL_SUCCEEDED(Odbc().SQLFreeHandle(SQL_HANDLE_ENV, g_environment))) g_environment = SQL_NULL_HENV;
}

}  // namespace platform_runtime
