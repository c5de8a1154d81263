// The data file's way to the file system: the platform's file operations as
// overridable members, so that a test can replace one of them (a write that
// fails half-way, a replace that fails) and keep the real ones for the rest.
// The default of every member is the matching se::platform function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "se_sdk/platform.h"

class QueueFiles {
public:
    using Handle = se::platform::FileHandle;
    using ReplaceTarget = se::platform::ReplaceTarget;

    virtual ~QueueFiles() = default;

    virtual Handle OpenToRead(const char* name) { return se::platform::OpenFileToRead(name); }
    virtual Handle CreateToWrite(const char* name) { return se::platform::CreateFileToWrite(name); }
    virtual bool SizeOf(Handle file, uint64_t& size) { return se::platform::FileSizeOf(file, size); }
    virtual size_t Read(Handle file, char* dest, size_t size) {
        return se::platform::ReadFromFile(file, dest, size);
    }
    virtual bool Write(Handle file, const char* data, size_t size) {
        return se::platform::WriteToFile(file, data, size);
    }
    virtual bool Flush(Handle file) { return se::platform::FlushFile(file); }
    virtual void Close(Handle file) { se::platform::CloseFile(file); }
    virtual ReplaceTarget ClaimTarget(const char* name, Handle& held) {
        return se::platform::ClaimReplaceTarget(name, held);
    }
    virtual bool MoveOver(const char* from, const char* to) {
        return se::platform::MoveFileOver(from, to);
    }
    virtual void Delete(const char* name) { se::platform::DeleteFileNamed(name); }
    virtual uint32_t ProcessNumber() { return se::platform::ProcessNumber(); }
    virtual bool FullName(const char* name, char* full, size_t capacity) {
        return se::platform::FullFileName(name, full, capacity);
    }
};

// The operating system's files, unchanged; shared by all instances, since it
// holds no state.
QueueFiles& SystemFiles();

// Reads the whole file `name` with one exclusive open and one read; `text`
// becomes the bytes the read delivered. False, with `text` untouched, when the
// file cannot be opened, its size cannot be taken, or it is too large to be
// held in memory.
bool ReadWholeFile(QueueFiles& files, const char* name, std::string& text);

// The name of the temporary file that a save of `owner` (any number that
// tells the savers of one process apart) writes beside `name`.
std::string TemporaryNameBeside(const char* name, uint32_t process, uintptr_t owner);

// Replaces the contents of the file `name` by `text` without ever losing the
// old file: the text goes to the temporary file `temporary` beside it, which
// takes the old file's place only after a complete write committed to the
// device (write, flush, close, then the move). True when the file
// was replaced; otherwise the old file is exactly as it was (or still absent)
// and the temporary is gone. Nothing is written when `name` cannot be
// opened for writing (an empty or invalid name, no rights, open or locked
// elsewhere). Allocates nothing.
bool ReplaceFileContents(QueueFiles& files, const char* name, const char* temporary,
                         std::string_view text);
