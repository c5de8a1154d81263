// The Windows form of the kit's operating-system layer.
#include "se_sdk/platform.h"

#include <windows.h>

#include <cstring>

namespace se::platform {

// ---- Fatal report --------------------------------------------------------

namespace {

// The host program's file name: the part of its path after the last
// backslash, or else after the last colon, or else the whole path.
const char* ProgramFileName(const char* path) {
    if (const char* backslash = std::strrchr(path, '\\')) return backslash + 1;
    if (const char* colon = std::strrchr(path, ':')) return colon + 1;
    return path;
}

void ShowStopBox(const char* text, const char* title) {
    // No owner window: the host's windows may be in any state by now.
    MessageBoxA(nullptr, text, title, MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
}

}  // namespace

void FatalReport(const char* message) {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* title = ProgramFileName(path);

    ShowStopBox(message, title);
    ShowStopBox("Abnormal program termination", title);

    // At once: no DLL detach notifications or exit handlers of the host run.
    TerminateProcess(GetCurrentProcess(), 3);
    // TerminateProcess does not return for the calling process; ExitProcess
    // is declared so and keeps the promise of [[noreturn]].
    ExitProcess(3);
}

}  // namespace se::platform
