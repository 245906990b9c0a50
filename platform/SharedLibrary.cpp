#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform_runtime {
namespace {

QString LoaderError() {
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

}  // namespace

void* OpenSharedLibrary(const char* soname, QString* error) {
    // NODELETE: never unmapped behind the back of what it loaded (drivers) or of its own state.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) *error = LoaderError();
    return library;
}

void* SharedLibrarySymbol(void* library, const char* name, QString* error) {
    void* address = dlsym(library, name);
    if (!address) *error = LoaderError();
    return address;
}

void CloseSharedLibrary(void* library) {
    if (library) dlclose(library);
}

}  // namespace platform_runtime
