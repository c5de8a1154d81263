// dlopen form of the library loader.
#include <dlfcn.h>

#include "host/SharedLibrary.h"

namespace sehost::os {

void* OpenLibrary(const std::string& path, std::string* error) {
    // A name without a slash would be searched on the library path instead
    // of taken relative to the current directory.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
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

}  // namespace sehost::os
