#include "platform/PlatformRuntime.h"

#include "platform/OdbcEnvironment.h"

#include <gst/gst.h>

namespace platform_runtime {
namespace {

bool g_initialized = false;

std::function<bool(QString*)>& InitializeOverride() {
    static std::function<bool(QString*)> override;
    return override;
}

}  // namespace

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
    if (QString unloaded; !OdbcEnvironment(&unloaded)) {
        if (why) *why = unloaded.isEmpty() ? QStringLiteral("the ODBC environment could not be allocated") : unloaded;
        return false;
    }
    g_initialized = true;
    return true;
}

void Uninitialize() {
    FreeOdbcEnvironment();
    g_initialized = false;
}

bool IsInitialized() { return g_initialized; }

void SetInitializeOverride(std::function<bool(QString*)> override) { InitializeOverride() = std::move(override); }

}  // namespace platform_runtime
