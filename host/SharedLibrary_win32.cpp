// LoadLibraryA form of the library loader.
#include <windows.h>

#include "host/SharedLibrary.h"

namespace sehost::os {

namespace {

// The system's text for the last error; its "%1" stands for `path`.
std::string LastErrorText(const std::string& path) {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 ? std::string(text, length) : std::string();
    LocalFree(text);
    for (size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1", at)) {
        message.replace(at, 2, path);
        at += path.size();
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message + " (error " + std::to_string(code) + ")";
}

// The loader wants backslashes; callers may write portable paths.
std::string LoaderName(const std::string& path) {
    std::string name = path;
    for (char& c : name) {
        if (c == '/') c = '\\';
    }
    return name;
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string* error) {
    const std::string name = LoaderName(path);
    // No "cannot load" dialog: the caller reports the failure itself.
    const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryA(name.c_str());
    if (library == nullptr) *error = LastErrorText(path);
    SetErrorMode(previous_mode);
    return reinterpret_cast<void*>(library);
}

void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

bool IsLibraryLoaded(const std::string& path) {
    return GetModuleHandleA(LoaderName(path).c_str()) != nullptr;
}

}  // namespace sehost::os
