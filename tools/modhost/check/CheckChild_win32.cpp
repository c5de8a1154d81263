/*
 * Runs one check in a new process of the running executable and turns what became of it into a
 * CheckResult. Two pipes take the child's standard output and error, a command line built from the
 * request names the check to run, and two threads gather the text while the caller waits for the
 * end or the time limit. What is learned collects in one ChildOutcome, which ResultOf judges on
 * each way out.
 */
#include <windows.h>

#include <string>
#include <thread>

#include "CheckChild.h"

namespace modhost::check {

namespace {

std::wstring Widened(const std::string& text) {
    // MultiByteToWideChar treats a source length of 0 as an error, so the empty text never reaches
    // it.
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
        // Backslashes are written once the character after them is known: one before a quote
        // becomes 2 * 1 + 1 = 3, while the one in C:\dir stays single. Those at the very end are
        // doubled below, or they would escape the closing quote.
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

// A pipe whose writing end the child inherits.
bool ChildPipe(HANDLE& read_end, HANDLE& write_end) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    // CreatePipe made both ends inheritable; the reading end is the parent's alone.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    return true;
}

void ReadAll(HANDLE pipe, std::string& text) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
}

}  // namespace

CheckResult RunCheckInChild(const CheckCase& check, const CheckRequest& request) {
    ChildOutcome outcome;
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    HANDLE errors_read = nullptr;
    HANDLE errors_write = nullptr;
    if (!ChildPipe(output_read, output_write) || !ChildPipe(errors_read, errors_write)) {
        outcome.start_failure = LastErrorText();
        return ResultOf(outcome);
    }

    wchar_t program[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command_line = Quoted(program) + L" check " + Quoted(Widened(request.module_path)) +
                                L" --seed " + std::to_wstring(request.run_seed) + L" --check-child " +
                                Quoted(Widened(check.name)) + L" --check-dir " +
                                Quoted(request.directory.wstring());
    if (request.pin_count) command_line += L" --pin-count " + std::to_wstring(*request.pin_count);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output_write;
    startup.hStdError = errors_write;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // Read before the CloseHandle calls, which could replace the thread's last error.
    if (!started) outcome.start_failure = LastErrorText();
    // The parent's copies must go: ReadFile reports the end of a pipe only when no writing handle
    // is left, so the joins below would otherwise never return.
    CloseHandle(output_write);
    CloseHandle(errors_write);
    if (!started) {
        CloseHandle(output_read);
        CloseHandle(errors_read);
        return ResultOf(outcome);
    }
    outcome.started = true;
    // One thread for each pipe, started before the wait: a child that fills a pipe nobody reads
    // would block until the time limit.
    std::thread output_reader(ReadAll, output_read, std::ref(outcome.output));
    std::thread errors_reader(ReadAll, errors_read, std::ref(outcome.errors));
    if (WaitForSingleObject(process.hProcess, kCheckTimeoutSeconds * 1000) == WAIT_TIMEOUT) {
        outcome.timed_out = true;
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess only starts the ending; the exit code is final once the process handle
        // is signalled.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    output_reader.join();
    errors_reader.join();
    CloseHandle(output_read);
    CloseHandle(errors_read);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // Codes from 0xC0000000 on are exceptions that ended the process.
    outcome.exited = code < 0xC0000000u;
    outcome.code = static_cast<int>(code);
    return ResultOf(outcome);
}

}  // namespace modhost::check
