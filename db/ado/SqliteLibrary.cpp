#include "db/ado/SqliteLibrary.h"

#include <dlfcn.h>

namespace ado::detail {
namespace {

// The library's soname: its ABI has kept the number since SQLite 3.0.
constexpr const char* kLibraryName = "libsqlite3.so.0";

QString LoaderError() {
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

}  // namespace

std::shared_ptr<const SqliteLibrary> SqliteLibrary::Load(QString* error) {
    std::shared_ptr<SqliteLibrary> library(new SqliteLibrary);
    // Kept mapped after the last session (NODELETE): a reconnect does not load it again, and
    // SQLite's own process-wide state is never thrown away behind its back.
    library->handle_ = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library->handle_) {
        *error = QStringLiteral("the SQLite library cannot be loaded (%1)").arg(LoaderError());
        return nullptr;
    }
#define TIRVASSO_SQLITE_RESOLVE(name)                                                              \
    library->name = reinterpret_cast<decltype(library->name)>(dlsym(library->handle_, #name));     \
    if (!library->name) {                                                                          \
        *error = QStringLiteral("the SQLite library lacks %1 (%2)").arg(QLatin1String(#name), LoaderError()); \
        return nullptr;                                                                            \
    }
    TIRVASSO_SQLITE_FUNCTIONS(TIRVASSO_SQLITE_RESOLVE)
#undef TIRVASSO_SQLITE_RESOLVE
    return library;
}

SqliteLibrary::~SqliteLibrary() {
    if (handle_) dlclose(handle_);
}

}  // namespace ado::detail
