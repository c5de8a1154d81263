#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ChildProcess.h"
#include "ImportSlots.h"

namespace modhost {

namespace {

std::wstring Widened(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// One argument as the child's command-line parser reads it back: in quotes,
// with backslashes doubled where they precede a quote.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

std::string LastErrorText() {
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0,
                   text, sizeof text, nullptr);
    std::string shown = text;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    return shown;
}

// A handle the child can inherit, standing for one of ours; null if there
// is none.
HANDLE Inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

// A pipe whose writing end the child inherits.
bool ChildPipe(HANDLE& read_end, HANDLE& write_end) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    return true;
}

void CloseAll(std::initializer_list<HANDLE> handles) {
    for (const HANDLE handle : handles)
        if (handle != nullptr) CloseHandle(handle);
}

// Reads one pipe to its end, on a thread of the system's own: a pipe's
// reader blocks, and two pipes must be read at once.
struct PipeReader {
    HANDLE pipe;
    std::string text;
    HANDLE thread = nullptr;

    static DWORD WINAPI Read(void* self) {
        PipeReader& reader = *static_cast<PipeReader*>(self);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(reader.pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) reader.text.append(buffer, got);
        return 0;
    }
};

// The job that holds the child: when its last handle closes (ours, however
// this process ends), the system ends every process in it.
HANDLE KillOnCloseJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

int WINAPI MessageBoxToStderr(HWND, LPCSTR text, LPCSTR, UINT) {
    // Unbuffered: the kit ends the process right after its last box.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (text != nullptr) WriteFile(error, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    WriteFile(error, "\n", 1, &written, nullptr);
    return IDOK;
}

}  // namespace

ChildEnd RunChild(const ChildOptions& options, const std::function<int()>&) {
    ChildEnd end;
    const HANDLE job = KillOnCloseJob();
    if (job == nullptr) {
        end.start_failure = "cannot make a job object: " + LastErrorText();
        return end;
    }
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    HANDLE errors_read = nullptr;
    HANDLE errors_write = nullptr;
    if ((options.capture_output && !ChildPipe(output_read, output_write)) || !ChildPipe(errors_read, errors_write)) {
        end.start_failure = LastErrorText();
        CloseAll({output_read, output_write, job});
        return end;
    }

    wchar_t program[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command_line;
    if (options.arguments.empty()) {
        command_line = GetCommandLineW();
    } else {
        command_line = Quoted(program);
        for (const std::string& argument : options.arguments) command_line += L" " + Quoted(Widened(argument));
    }
    command_line += L" " + Widened(kChildFlag);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = options.capture_output ? nullptr : Inheritable(GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput = options.capture_output ? output_write : Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = errors_write;
    // Suspended until it is in the job, so that nothing it starts escapes.
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program, command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                        nullptr, nullptr, &startup, &process);
    if (!started) end.start_failure = LastErrorText();
    CloseAll({startup.hStdInput, startup.hStdOutput, errors_write});
    if (started && !AssignProcessToJobObject(job, process.hProcess)) {
        end.start_failure = "cannot put the process into its job: " + LastErrorText();
        TerminateProcess(process.hProcess, 1);
    }
    if (!end.start_failure.empty()) {
        if (started) {
            WaitForSingleObject(process.hProcess, INFINITE);
            CloseAll({process.hProcess, process.hThread});
        }
        CloseAll({output_read, errors_read, job});
        return end;
    }
    end.started = true;
    PipeReader output_reader{output_read, {}, nullptr};
    PipeReader errors_reader{errors_read, {}, nullptr};
    for (PipeReader* reader : {&output_reader, &errors_reader}) {
        if (reader->pipe != nullptr) reader->thread = CreateThread(nullptr, 0, &PipeReader::Read, reader, 0, nullptr);
    }
    ResumeThread(process.hThread);

    const DWORD limit = options.time_limit_seconds > 0 ? static_cast<DWORD>(options.time_limit_seconds) * 1000 : INFINITE;
    if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
        end.timed_out = true;
        TerminateJobObject(job, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    // Whatever the child started ends with it: the pipes' writers are gone.
    TerminateJobObject(job, 1);
    for (PipeReader* reader : {&output_reader, &errors_reader}) {
        if (reader->thread != nullptr) {
            WaitForSingleObject(reader->thread, INFINITE);
            CloseHandle(reader->thread);
        } else if (reader->pipe != nullptr) {
            PipeReader::Read(reader);
        }
    }
    end.output = std::move(output_reader.text);
    end.errors = std::move(errors_reader.text);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseAll({output_read, errors_read, process.hProcess, process.hThread, job});
    // Codes from 0xC0000000 on are exceptions that ended the process.
    end.exited = code < 0xC0000000u;
    end.code = static_cast<int>(code);
    return end;
}

std::string DescribeAbnormalEnd(const ChildEnd& end) {
    char text[64];
    std::snprintf(text, sizeof text, "ended by exception 0x%08lx", static_cast<unsigned long>(static_cast<DWORD>(end.code)));
    return text;
}

void ReportMessageBoxesOnStderr(const void* address_in_library) {
    // The library's slot for user32's MessageBoxA gets our function instead.
    VisitNamedImports(address_in_library, [](const char* library, const char* function, void** slot) {
        if (_stricmp(library, "user32.dll") == 0 && std::strcmp(function, "MessageBoxA") == 0)
            RedirectImportSlot(slot, reinterpret_cast<void*>(&MessageBoxToStderr));
    });
}

}  // namespace modhost
