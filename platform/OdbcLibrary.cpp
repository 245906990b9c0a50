#include "platform/OdbcLibrary.h"

#include <dlfcn.h>

namespace platform_runtime {
namespace {

// The driver manager's soname (unixODBC 2.3).
constexpr const char* kLibraryName = "libodbc.so.2";

struct Loaded {
    OdbcFunctions functions;
    QString error;
};

QString LoaderError() {
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

Loaded Load() {
    Loaded loaded;
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.error = QStringLiteral("The ODBC driver manager cannot be loaded (%1).").arg(LoaderError());
        return loaded;
    }
#define TIRVASSO_ODBC_RESOLVE(name)                                                                         \
    loaded.functions.name = reinterpret_cast<decltype(loaded.functions.name)>(dlsym(handle, #name));        \
    if (!loaded.functions.name && loaded.error.isEmpty())                                                   \
        loaded.error = QStringLiteral("The ODBC driver manager lacks %1 (%2).").arg(QLatin1String(#name), LoaderError());
    TIRVASSO_ODBC_FUNCTIONS(TIRVASSO_ODBC_RESOLVE)
#undef TIRVASSO_ODBC_RESOLVE
    return loaded;
}

const Loaded& Library() {
    // Loaded once, by whichever thread asks first; never unloaded (see the header).
    static const Loaded loaded = Load();
    return loaded;
}

}  // namespace

const OdbcFunctions* LoadOdbc(QString* error) {
    const Loaded& loaded = Library();
    if (loaded.error.isEmpty()) return &loaded.functions;
    if (error) *error = loaded.error;
    return nullptr;
}

const OdbcFunctions& Odbc() { return Library().functions; }

}  // namespace platform_runtime
