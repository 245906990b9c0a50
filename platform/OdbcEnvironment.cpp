#include "platform/OdbcEnvironment.h"

#include "platform/OdbcLibrary.h"

namespace platform_runtime {
namespace {

SQLHENV g_environment = SQL_NULL_HENV;

}  // namespace

void* OdbcEnvironment(QString* unloaded) {
    if (g_environment != SQL_NULL_HENV) return g_environment;
    if (!LoadOdbc(unloaded)) return nullptr;
    SQLHENV environment = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(Odbc().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) return nullptr;
    if (!SQL_SUCCEEDED(Odbc().SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        Odbc().SQLFreeHandle(SQL_HANDLE_ENV, environment);
        return nullptr;
    }
    g_environment = environment;
    return g_environment;
}

void FreeOdbcEnvironment() {
    if (g_environment != SQL_NULL_HENV) {
        Odbc().SQLFreeHandle(SQL_HANDLE_ENV, g_environment);
        g_environment = SQL_NULL_HENV;
    }
}

}  // namespace platform_runtime
