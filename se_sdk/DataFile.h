// A module's data file: the file that a file-name text pin names, where a
// module keeps what must outlive the instance (the queue keeps its slots).
//
//   se::DataFile m_data_file;                         // a member of the module
//   m_data_file.TakeNameFromPin(*this, PinFileName);  // at the pin's change
//   m_data_file.Read(text);                           // the whole file, then
//   m_data_file.Replace(text);                        // at Close
//   m_data_file.Delete();                             // when the user asks for it
//
// The name is made absolute when it is taken, so the file stays in the
// folder that was current then, wherever the host's working directory goes
// later. A replace never loses the old file: the new text goes to a
// temporary file beside it, written, flushed to the device and closed, and
// only then moved over it. Every open is exclusive (see se_sdk/platform.h).
//
// Failures come back as results, and LastFailure() tells why in words fit
// for the user; nothing throws and nothing ends the process. Every call
// touches the file system: call none from a block routine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "se_sdk/platform.h"

// The module whose file-name pin names the file; the data file asks it for
// nothing but the pin's text (SEModule_base::CopyPinText).
class SEModule_base;

namespace se {

// The file system as a data file sees it: the platform's file operations as
// overridable members, so that a test can replace one of them (a write that
// fails half-way, a move that fails, files held in memory) and keep the real
// ones for the rest. The default of every member is the matching
// se::platform function.
class FileOperations {
public:
    using Handle = platform::FileHandle;
    using ReplaceTarget = platform::ReplaceTarget;

    virtual ~FileOperations() = default;

    virtual Handle OpenToRead(const char* name) { return platform::OpenFileToRead(name); }
    virtual Handle CreateToWrite(const char* name) { return platform::CreateFileToWrite(name); }
    virtual bool SizeOf(Handle file, uint64_t& size) { return platform::FileSizeOf(file, size); }
    virtual size_t Read(Handle file, char* dest, size_t size) {
        return platform::ReadFromFile(file, dest, size);
    }
    virtual bool Write(Handle file, const char* data, size_t size) {
        return platform::WriteToFile(file, data, size);
    }
    virtual bool Flush(Handle file) { return platform::FlushFile(file); }
    virtual void Close(Handle file) { platform::CloseFile(file); }
    virtual ReplaceTarget ClaimTarget(const char* name, Handle& held) {
        return platform::ClaimReplaceTarget(name, held);
    }
    virtual bool MoveOver(const char* from, const char* to) {
        return platform::MoveFileOver(from, to);
    }
    virtual bool Delete(const char* name) { return platform::DeleteFileNamed(name); }
    virtual uint32_t ProcessNumber() { return platform::ProcessNumber(); }
    virtual bool FullName(const char* name, char* full, size_t capacity) {
        return platform::FullFileName(name, full, capacity);
    }
    virtual platform::SystemError LastError() { return platform::LastSystemError(); }
    virtual bool IsMissing(platform::SystemError error, const char* name) {
        return platform::IsMissingFile(error, name);
    }
};

// The operating system's files, unchanged; shared by every data file, since
// it holds no state.
FileOperations& SystemFileOperations();

// What TakeNameFromPin makes of a pin's text that filled its buffer. The host
// cuts a longer text to the buffer, so such a text may be the first bytes of
// a longer name: a name of another file.
enum class CutName {
    NoFile,   // no name: no file is read, replaced or deleted
    AsGiven,  // the bytes that fitted, taken as any other name
};

class DataFile {
public:
    // Room for the name, terminating zero included: a full name as the
    // platform makes it, or a name kept as given.
    static constexpr size_t kNameCapacity = std::max<size_t>(platform::kFullNameCapacity, 512);
    // Room for the name of the temporary file beside it.
    static constexpr size_t kTemporaryCapacity = kNameCapacity + 32;
    // The buffer a file-name pin's text is copied into, terminating zero
    // included: every name TakeName keeps fits without filling it, so only
    // a name too long to keep counts as cut.
    static constexpr int32_t kPinTextCapacity = static_cast<int32_t>(kNameCapacity) + 1;

    explicit DataFile(FileOperations& files = SystemFileOperations()) : m_files(&files) {}
    // Its address is part of the temporary's name, which no other data file
    // of the process may share.
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Names the file by a file-name pin's text: made absolute against the
    // working directory of this moment; kept as given when it is empty or
    // its full name does not fit; no file at all (an empty name) when even
    // the name as given does not fit kNameCapacity.
    void TakeName(const char* name);
    // Names the file by the current text of the file-name pin `pin` of
    // `module`, at the pin's change: the host copies the text into a buffer
    // of kPinTextCapacity bytes on the stack, a text that fills it is taken
    // by `cut`, and TakeName takes the rest. True when the text fitted;
    // false when it filled the buffer and may have been cut.
    bool TakeNameFromPin(SEModule_base& module, int32_t pin, CutName cut = CutName::NoFile);
    // The same with the module's own buffer of `capacity` bytes (at most
    // kPinTextCapacity go to the host), for a module that keeps the pin's
    // text: a host that writes nothing leaves the buffer's text, and the
    // name is taken from it.
    bool TakeNameFromPin(SEModule_base& module, int32_t pin, char* buffer, int32_t capacity,
                         CutName cut);
    // The name every call below uses.
    const char* Name() const { return m_name; }

    // Reads the whole file with one exclusive open and one read: `text`
    // becomes the bytes the read delivered. False, with `text` untouched,
    // when the file cannot be opened (missing, no name, held elsewhere), its
    // size cannot be taken, or it is too large to be held in memory.
    bool Read(std::string& text);

    // Replaces the file's contents by `text`, or creates the file, without
    // ever losing the old one. True when the file now holds `text`;
    // otherwise it is exactly as it was (or still absent) and no temporary
    // is left. Nothing is written when the file cannot be opened for
    // writing (no name, no rights, held elsewhere). Allocates nothing.
    bool Replace(std::string_view text);

    // Deletes the file. False when it was not deleted: missing, or held
    // elsewhere, which leaves it in place.
    bool Delete();

    // The temporary that Replace writes beside the file: the name, ".~",
    // then the process number and this data file's address in hex, so that
    // neither another instance nor another process writes the same one.
    // False when it does not fit `capacity`.
    bool TemporaryName(char* out, size_t capacity);

    // Why the last Read or Replace that answered false failed.
    struct Failure {
        // The kit's words where the system has none, eg: "no file name";
        // null when `error` tells.
        const char* cause = nullptr;
        platform::SystemError error = 0;  // the system's number, taken at once
        bool missing = false;             // Read: only that there is no such file yet
    };
    const Failure& LastFailure() const { return m_failure; }
    // LastFailure() in words, eg: "Permission denied", into `text`
    // (`capacity` bytes, zero-terminated). Allocates nothing.
    void DescribeFailure(char* text, size_t capacity) const;

    // The file operations every call goes through; a test puts its own.
    void UseFiles(FileOperations& files) { m_files = &files; }

private:
    // Records a failure of the system's; answers false.
    bool Failed(const char* cause);
    bool FailedBySystem();

    FileOperations* m_files;
    Failure m_failure;
    char m_name[kNameCapacity] = {};
};

}  // namespace se
