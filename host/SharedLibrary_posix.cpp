// dlopen form of the library loader.
#include <dlfcn.h>

#include "host/SharedLibrary.h"

namespace sehost::os {

namespace {

// A name without a slash would be searched on the library path instead of
// taken relative to the current directory.
std::string LoadableName(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string* error) {
    void* library = dlopen(LoadableName(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "dlopen failed";
    }
    return library;
}

void* FindSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void CloseLibrary(void* library) {
    dlclose(library);
}

bool IsLibraryLoaded(const std::string& path) {
    // RTLD_NOLOAD answers a loaded library only, and counts one more use.
    void* library = dlopen(LoadableName(path).c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr) return false;
    dlclose(library);
    return true;
}

}  // namespace sehost::os
