/*
 * Opens libsqlite3 at run time and fills one typed function pointer per entry of the header's
 * list, handing the result out only when every pointer is set.
 */
#include "db/ado/SqliteLibrary.h"

#include "platform/SharedLibrary.h"

namespace ado::detail {
namespace {

// The library's soname: its ABI has kept the number since SQLite 3.0.
constexpr const char* kLibraryName = "libsqlite3.so.0";

}  // namespace

std::shared_ptr<const SqliteLibrary> SqliteLibrary::Load(QString* error) {
    // The constructor is private, so std::make_shared could not reach it. From here the object
    // owns the handle, and each early return below closes it through the destructor.
    std::shared_ptr<SqliteLibrary> library(new SqliteLibrary);
    QString why;
    library->handle_ = platform_runtime::OpenSharedLibrary(kLibraryName, &why);
    if (!library->handle_) {
        *error = QStringLiteral("the SQLite library cannot be loaded (%1)").arg(why);
        return nullptr;
    }
// One name serves as both the member and, through #name, the symbol looked up. The first symbol
// not found ends Load, so callers need not test a pointer before calling it.
#define TIRVASSO_SQLITE_RESOLVE(name)                                                                                    \
    library->name =                                                                                                      \
        reinterpret_cast<decltype(library->name)>(platform_runtime::SharedLibrarySymbol(library->handle_, #name, &why)); \
    if (!library->name) {                                                                                                \
        *error = QStringLiteral("the SQLite library lacks %1 (%2)").arg(QLatin1String(#name), why);                      \
        return nullptr;                                                                                                  \
    }
    TIRVASSO_SQLITE_FUNCTIONS(TIRVASSO_SQLITE_RESOLVE)
#undef TIRVASSO_SQLITE_RESOLVE
    return library;
}

SqliteLibrary::~SqliteLibrary() { platform_runtime::CloseSharedLibrary(handle_); }

}  // namespace ado::detail
