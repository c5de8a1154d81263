// The host's only contact with the operating system's library loader. Each
// function has a POSIX form (SharedLibrary_posix.cpp, dlopen) and a Windows
// form (SharedLibrary_win32.cpp, LoadLibraryA). Besides these two, only the
// process measures (ProcessResources_posix.cpp, ProcessResources_win32.cpp)
// include an operating-system header in host/.
#pragma once

#include <string>

namespace sehost::os {

// Loads the library at `path`. Answers its handle, or null with the loader's
// own explanation in `error`.
void* OpenLibrary(const std::string& path, std::string* error);

// Answers the address of the exported symbol `name`, or null when the
// library exports no such name.
void* FindSymbol(void* library, const char* name);

// Unloads a library that OpenLibrary loaded.
void CloseLibrary(void* library);

// The library at `path` is loaded in this process (it was not unloaded).
bool IsLibraryLoaded(const std::string& path);

}  // namespace sehost::os
