#pragma once
// A system library opened at run time rather than linked, for those only some runs need (a
// linked one costs every run the resolution of its symbols at start-up). Once opened it stays
// mapped for the process, as a linked one would: closing only gives back the reference.

#include <QString>

namespace platform_runtime {

// The library by its soname; nullptr, with the loader's reason in *error, when it cannot be opened.
void* OpenSharedLibrary(const char* soname, QString* error);
// The address of name in the library; nullptr, with the loader's reason in *error, when it lacks it.
void* SharedLibrarySymbol(void* library, const char* name, QString* error);
void CloseSharedLibrary(void* library);

}  // namespace platform_runtime
