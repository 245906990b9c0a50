#include "platform/PlatformRuntime.h"

#include <gst/gst.h>
#include <sql.h>
#include <sqlext.h>

namespace platform_runtime {
namespace {

SQLHENV g_environment = SQL_NULL_HENV;
bool g_initialized = false;

std::function<bool(QString*)>& InitializeOverride() {
    static std::function<bool(QString*)> override;
    return override;
}

}  // namespace

void* OdbcEnvironment() {
    if (g_environment != SQL_NULL_HENV) return g_environment;
    SQLHENV environment = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) return nullptr;
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        return nullptr;
    }
    g_environment = environment;
    return g_environment;
}

bool Initialize(QString* why) {
    if (InitializeOverride()) {
        g_initialized = InitializeOverride()(why);
        return g_initialized;
    }
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        if (why) *why = QString::fromUtf8(error ? error->message : "GStreamer could not start");
        if (error) g_error_free(error);
        return false;
    }
    if (!OdbcEnvironment()) {
        if (why) *why = QStringLiteral("the ODBC environment could not be allocated");
        return false;
    }
    g_initialized = true;
    return true;
}

void Uninitialize() {
    if (g_environment != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, g_environment);
        g_environment = SQL_NULL_HENV;
    }
    g_initialized = false;
}

bool IsInitialized() { return g_initialized; }

void SetInitializeOverride(std::function<bool(QString*)> override) { InitializeOverride() = std::move(override); }

}  // namespace platform_runtime
