// The kit's only contact with the operating system. Each function has a
// Windows form (platform_win32.cpp) and a POSIX form (platform_posix.cpp);
// nothing else, in the kit or in a module, includes an operating-system
// header. A module reaches files only through the kit's data file service,
// se::DataFile (se_sdk/DataFile.h), which is built on the functions below
// and offers them to tests as se::FileOperations; a module calls none of
// them itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace se::platform {

// Shows `message` and then "Abnormal program termination" to the user
// (Windows: two stop-icon message boxes titled with the host program's file
// name; POSIX: two lines on standard error), then ends the process at once
// with exit code 3.
[[noreturn]] void FatalReport(const char* message);

}  // namespace se::platform

// ---- Files ------------------------------------------------------------------
//
// For the data file service (se_sdk/DataFile.h). Names are 8-bit text handed to the system
// unchanged; an empty name never opens. Every open is exclusive: while it is
// held, no other exclusive open of the file succeeds. Windows gives that with
// share mode 0. On POSIX the open takes flock(LOCK_EX | LOCK_NB) on the opened
// descriptor; the lock is advisory, so a file locked elsewhere counts as one
// that cannot be opened.

namespace se::platform {

using FileHandle = intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Opens an existing regular file for reading. kNoFile when it cannot be
// opened: missing, no rights, open or locked elsewhere, a folder.
FileHandle OpenFileToRead(const char* name);

// Opens a file for writing, creating it or cutting an existing one to length
// 0 (on POSIX only once the lock is taken). kNoFile when it cannot be opened.
FileHandle CreateFileToWrite(const char* name);

// The size in bytes of an open file; false when it cannot be taken.
bool FileSizeOf(FileHandle file, uint64_t& size);

// One read of at most `size` bytes into `dest`; answers the number of bytes
// delivered, 0 when the read fails.
size_t ReadFromFile(FileHandle file, char* dest, size_t size);

// Writes all `size` bytes; true only when every byte was written.
bool WriteToFile(FileHandle file, const char* data, size_t size);

// Commits what was written to the device (Windows: FlushFileBuffers; POSIX:
// fsync), so that a replace that follows never exposes data that is not yet
// stored; false when that fails.
bool FlushFile(FileHandle file);

// Closes a handle of the functions above; kNoFile is ignored.
void CloseFile(FileHandle file);

// What a file about to be replaced allows.
enum class ReplaceTarget {
    Absent,   // there is no such file: a new one may be put in its place
    Claimed,  // it exists and is not in use elsewhere
    Refused,  // it cannot be opened for writing: nothing may be put in its place
};

// Claims `name` before it is replaced. On POSIX an existing file is opened
// without truncating it and locked, and `held` keeps it until CloseFile, since
// a rename would ignore the lock of anyone else. On Windows the exclusive open
// is only tried and closed at once, since an open handle would block the
// replace itself, which fails by itself for a file held open elsewhere;
// `held` is then kNoFile.
ReplaceTarget ClaimReplaceTarget(const char* name, FileHandle& held);

// Puts the file `from` in the place of `to`, replacing it as one step
// (Windows: MoveFileExA with replace and write-through; POSIX: rename, then
// fsync of the folder that holds `to`, so that the new entry is stored too;
// that fsync is best effort, since the replace has happened by then).
bool MoveFileOver(const char* from, const char* to);

// Deletes a file; false when it was not deleted (missing, no rights). A file
// open (Windows) or locked (POSIX) elsewhere is left in place.
bool DeleteFileNamed(const char* name);

// The room for a full file name, terminating zero included, that the
// system's own functions take: MAX_PATH on Windows, PATH_MAX on POSIX.
#ifdef _WIN32
inline constexpr size_t kFullNameCapacity = 260;
#else
inline constexpr size_t kFullNameCapacity = 4096;
#endif

// Makes `name` absolute against the working directory of this moment, into
// `full` (`capacity` bytes). Windows: GetFullPathNameA, which also settles
// "." and ".." and a drive-relative name; POSIX: an absolute name is copied,
// a relative one is joined to the working directory with '/'. False, with
// `full` unspecified, when `name` is empty, the working directory cannot be
// taken, or the result does not fit. Allocates nothing.
bool FullFileName(const char* name, char* full, size_t capacity);

// A number that tells this process apart from the other running ones, for
// names of temporary files.
uint32_t ProcessNumber();

// ---- Why a file function failed ----------------------------------------------

// The system's number of a failure: errno on POSIX, GetLastError() on
// Windows.
using SystemError = uint32_t;

// The number the system left for the file function of this thread that
// failed last: take it right after the failure, before any other call.
SystemError LastSystemError();

// The system's words for `error`, eg: "No such file or directory", into
// `text` (`capacity` bytes, zero-terminated, cut to fit; no line end).
// POSIX: the C library's English description; Windows: FormatMessageA in
// the system's language. Allocates nothing.
void DescribeSystemError(SystemError error, char* text, size_t capacity);

// `error`, from an open of `name` to read, means only that there is no such
// file yet: its folder exists (a folder that does not exist is another
// matter, since nothing can be saved there either). Windows:
// ERROR_FILE_NOT_FOUND; POSIX: ENOENT, with the folder found by stat.
bool IsMissingFile(SystemError error, const char* name);

}  // namespace se::platform
