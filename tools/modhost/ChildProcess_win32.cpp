/*
 * Starts the program again with the child flag added, collects the new process's standard error
 * through a pipe, and turns its exit code into a ChildEnd. The work passed in is ignored, since
 * the new process finds it from its command line. Separately, a library's message boxes can be
 * redirected to standard error, which in a child is that same pipe, so their text arrives in
 * error_output.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ChildProcess.h"
#include "ImportSlots.h"

namespace modhost {

namespace {

std::wstring Widened(const char* text) {
    // Exact for ASCII such as kChildFlag. The step through unsigned char keeps a byte like 0xE9 at
    // 0x00E9, where a signed char would widen to 0xFFE9.
    std::wstring wide;
    while (*text != '\0') wide += static_cast<wchar_t>(static_cast<unsigned char>(*text++));
    return wide;
}

std::string LastErrorText() {
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, text, sizeof text, nullptr);
    // System messages end in a line break, trimmed here so the text can stand inside a sentence. A
    // code without a message leaves the buffer, and so the result, empty.
    std::string shown = text;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    return shown;
}

// A handle the child can inherit, standing for one of ours.
HANDLE Inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

// Takes the place of MessageBoxA, so its signature and calling convention must stay the same. IDOK
// lets the caller go on as if someone had pressed OK.
int WINAPI MessageBoxToStderr(HWND, LPCSTR text, LPCSTR, UINT) {
    // Unbuffered: the kit ends the process right after its last box.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (text != nullptr)
        WriteFile(error, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    WriteFile(error, "\n", 1, &written, nullptr);
    return IDOK;
}

}  // namespace

ChildEnd RunInChild(const std::function<int()>&) {
    ChildEnd end;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE error_read = nullptr;
    HANDLE error_write = nullptr;
    if (!CreatePipe(&error_read, &error_write, &inherit, 0)) {
        end.start_failure = LastErrorText();
        return end;
    }
    // Both ends were created inheritable; the child needs only the write end.
    SetHandleInformation(error_read, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput = Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = error_write;

    wchar_t program[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // CreateProcessW may write into the command line it is given, so it gets this string's own
    // buffer and not a constant.
    std::wstring command_line = GetCommandLineW();
    command_line += L" " + Widened(kChildFlag);

    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program, command_line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    // While this process holds a write end, ReadFile below would wait forever instead of failing
    // when the child is gone.
    CloseHandle(error_write);
    if (startup.hStdInput != nullptr) CloseHandle(startup.hStdInput);
    if (startup.hStdOutput != nullptr) CloseHandle(startup.hStdOutput);
    if (!started) {
        end.start_failure = LastErrorText();
        CloseHandle(error_read);
        return end;
    }
    end.started = true;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(error_read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        end.error_output.append(buffer, got);
    }
    CloseHandle(error_read);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // Codes from 0xC0000000 on are exceptions that ended the process.
    end.exited = code < 0xC0000000u;
    // An access violation, 0xC0000005, is stored as the negative int -1073741819;
    // DescribeAbnormalEnd casts it back to DWORD to print the hexadecimal form.
    end.code = static_cast<int>(code);
    return end;
}

std::string DescribeAbnormalEnd(const ChildEnd& end) {
    char text[64];
    std::snprintf(text, sizeof text, "ended by exception 0x%08lx",
                  static_cast<unsigned long>(static_cast<DWORD>(end.code)));
    return text;
}

void ReportMessageBoxesOnStderr(const void* address_in_library) {
    // The library's slot for user32's MessageBoxA gets our function instead.
    VisitNamedImports(address_in_library, [](const char* library, const char* function,
                                             void** slot) {
        // Import tables spell the library's name in either case, while function names are case
        // sensitive.
        if (_stricmp(library, "user32.dll") == 0 && std::strcmp(function, "MessageBoxA") == 0)
            RedirectImportSlot(slot, reinterpret_cast<void*>(&MessageBoxToStderr));
    });
}

}  // namespace modhost
