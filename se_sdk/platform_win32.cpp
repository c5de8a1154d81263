// The Windows form of the kit's operating-system layer.
#include "se_sdk/platform.h"

#include <windows.h>

#include <cstdio>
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

// ---- Files -----------------------------------------------------------------

namespace se::platform {

namespace {

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle FromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

// Share mode 0: while the handle is open no other open of the file succeeds.
HANDLE OpenExclusive(const char* name, DWORD access, DWORD disposition) {
    if (name[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(name, access, 0, nullptr, disposition, 0, nullptr);
}

}  // namespace

FileHandle OpenFileToRead(const char* name) {
    return FromHandle(OpenExclusive(name, GENERIC_READ, OPEN_EXISTING));
}

FileHandle CreateFileToWrite(const char* name) {
    return FromHandle(OpenExclusive(name, GENERIC_WRITE, CREATE_ALWAYS));
}

bool FileSizeOf(FileHandle file, uint64_t& size) {
    // The high word tells a file beyond 4 GiB from its low 32 bits.
    DWORD high = 0;
    const DWORD low = GetFileSize(Handle(file), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

size_t ReadFromFile(FileHandle file, char* dest, size_t size) {
    if (size > MAXDWORD) return 0;
    DWORD got = 0;
    if (!ReadFile(Handle(file), dest, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return got;
}

bool WriteToFile(FileHandle file, const char* data, size_t size) {
    if (size > MAXDWORD) return false;
    DWORD put = 0;
    return WriteFile(Handle(file), data, static_cast<DWORD>(size), &put, nullptr) && put == size;
}

bool FlushFile(FileHandle file) { return FlushFileBuffers(Handle(file)) != 0; }

void CloseFile(FileHandle file) {
    if (file != kNoFile) CloseHandle(Handle(file));
}

ReplaceTarget ClaimReplaceTarget(const char* name, FileHandle& held) {
    held = kNoFile;
    const HANDLE probe = OpenExclusive(name, GENERIC_WRITE, OPEN_EXISTING);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return ReplaceTarget::Claimed;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND ? ReplaceTarget::Absent : ReplaceTarget::Refused;
}

bool MoveFileOver(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool DeleteFileNamed(const char* name) { return DeleteFileA(name) != 0; }

static_assert(kFullNameCapacity == MAX_PATH);

bool FullFileName(const char* name, char* full, size_t capacity) {
    if (name[0] == '\0' || capacity > MAXDWORD) return false;
    // The length without the zero on success; the room needed, zero included,
    // when the result does not fit.
    const DWORD length = GetFullPathNameA(name, static_cast<DWORD>(capacity), full, nullptr);
    return length != 0 && length < capacity;
}

uint32_t ProcessNumber() { return GetCurrentProcessId(); }

SystemError LastSystemError() { return GetLastError(); }

void DescribeSystemError(SystemError error, char* text, size_t capacity) {
    if (capacity == 0) return;
    const DWORD size = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, size, nullptr);
    if (length == 0) {
        // Not known to the system, or too long for the buffer.
        std::snprintf(text, capacity, "error %lu", static_cast<unsigned long>(error));
        return;
    }
    // The system's text ends with a line end, and often a full stop.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        --length;
    text[length] = '\0';
}

bool IsMissingFile(SystemError error, const char*) { return error == ERROR_FILE_NOT_FOUND; }

}  // namespace se::platform
