/*
 * Keeps one absolute file name and reads, replaces or deletes the file behind it, with every
 * system call going through the replaceable m_files. A name must be taken first: Read and Replace
 * refuse an empty one before they open anything. Both record the cause at the point of failure,
 * and DescribeFailure turns that record into words later. A success does not clear the record, so
 * it means something only after a call that answered false.
 */
#include "se_sdk/DataFile.h"

#include <charconv>
#include <cstring>
#include <new>

#include "se_sdk/OutOfMemory.h"
#include "se_sdk/SEModule_base.h"

namespace se {

namespace {

// At namespace scope and constant-initialized: a function's static would be
// guarded, and the runtime's guard takes a semaphore at every load of the
// library (win32 thread model) that it never gives back.
constinit FileOperations system_files;

}  // namespace

FileOperations& SystemFileOperations() { return system_files; }

void DataFile::TakeName(const char* name) {
    if (m_files->FullName(name, m_name, kNameCapacity)) return;
    const size_t length = std::strlen(name);
    // Strictly less, since the terminating zero needs a byte too: with a capacity of 512, 511
    // characters are the longest name kept.
    if (length < kNameCapacity)
        std::memcpy(m_name, name, length + 1);
    else
        m_name[0] = '\0';
}

bool DataFile::TakeNameFromPin(SEModule_base& module, int32_t pin, CutName cut) {
    char text[kPinTextCapacity];
    text[0] = '\0';  // a host that writes nothing gives no name
    return TakeNameFromPin(module, pin, text, kPinTextCapacity, cut);
}

bool DataFile::TakeNameFromPin(SEModule_base& module, int32_t pin, char* buffer, int32_t capacity,
                               CutName cut) {
    const SEModule_base::CopiedText copied =
        module.CopyPinText(pin, buffer, std::min(capacity, kPinTextCapacity));
    TakeName(copied.cut && cut == CutName::NoFile ? "" : buffer);
    return !copied.cut;
}

bool DataFile::Failed(const char* cause) {
    m_failure = Failure{cause, 0, false};
    return false;
}

bool DataFile::FailedBySystem() {
    // The system's number is read before any further file call, such as a Close or Delete, can
    // replace it.
    m_failure = Failure{nullptr, m_files->LastError(), false};
    return false;
}

void DataFile::DescribeFailure(char* text, size_t capacity) const {
    if (capacity == 0) return;
    if (m_failure.cause == nullptr) {
        platform::DescribeSystemError(m_failure.error, text, capacity);
        return;
    }
    // Cut to leave room for the zero: "no file name" with a capacity of 8 gives "no file".
    const size_t length = std::min(std::strlen(m_failure.cause), capacity - 1);
    std::memcpy(text, m_failure.cause, length);
    text[length] = '\0';
}

bool DataFile::Read(std::string& text) {
    if (m_name[0] == '\0') return Failed("no file name");
    const FileOperations::Handle file = m_files->OpenToRead(m_name);
    if (file == platform::kNoFile) {
        FailedBySystem();
        // Set after FailedBySystem, which resets the whole record and supplies the error tested
        // here.
        m_failure.missing = m_files->IsMissing(m_failure.error, m_name);
        return false;
    }

    std::string read;
    uint64_t size = 0;
    bool whole = m_files->SizeOf(file, size);
    if (!whole) FailedBySystem();
    // Compared while still 64 bits wide, so the cast to size_t below cannot drop high bits where
    // size_t has 32.
    if (whole && size > read.max_size()) whole = Failed("too large to hold in memory");
    if (whole) {
        SE_TRY_ALLOCATION {
            read.resize(static_cast<size_t>(size));
        } SE_ON_OUT_OF_MEMORY {
            whole = Failed("too large to hold in memory");
        }
    }
    // Shrinks to the bytes delivered: 100 expected and 60 read leave 60, and the call still
    // succeeds.
    if (whole) read.resize(m_files->Read(file, read.data(), read.size()));
    m_files->Close(file);

    if (whole) text.swap(read);
    return whole;
}

bool DataFile::TemporaryName(char* out, size_t capacity) {
    const size_t length = std::strlen(m_name);
    char* const end = out + capacity;
    if (capacity < length + 3) return false;
    std::memcpy(out, m_name, length);
    char* at = out + length;
    *at++ = '.';
    *at++ = '~';
    auto put = std::to_chars(at, end, m_files->ProcessNumber(), 16);
    // A number ending exactly at `end` leaves no byte for the '-', so it counts as not fitting.
    // For "a.dat", process 4660 and address 0x5000 the result is "a.dat.~1234-5000".
    if (put.ec != std::errc() || put.ptr == end) return false;
    *put.ptr++ = '-';
    put = std::to_chars(put.ptr, end, reinterpret_cast<uintptr_t>(this), 16);
    if (put.ec != std::errc() || put.ptr == end) return false;
    *put.ptr = '\0';
    return true;
}

bool DataFile::Replace(std::string_view text) {
    if (m_name[0] == '\0') return Failed("no file name");
    char temporary[kTemporaryCapacity];
    if (!TemporaryName(temporary, sizeof temporary))
        return Failed("the name is too long for a temporary file beside it");

    // Stays held through the write and the move, and is closed only after any cleanup.
    FileOperations::Handle held = platform::kNoFile;
    if (m_files->ClaimTarget(m_name, held) == FileOperations::ReplaceTarget::Refused)
        return FailedBySystem();

    bool replaced = false;
    const FileOperations::Handle file = m_files->CreateToWrite(temporary);
    if (file == platform::kNoFile) {
        FailedBySystem();
    } else {
        // Flushed and closed before the move: a move that is stored ahead of
        // the data would leave a file of the right length and no contents
        // after a power loss.
        const bool written = m_files->Write(file, text.data(), text.size()) && m_files->Flush(file);
        if (!written) FailedBySystem();
        m_files->Close(file);
        replaced = written && m_files->MoveOver(temporary, m_name);
        // Only for a failed move: after a failed write the error recorded above must stand.
        if (written && !replaced) FailedBySystem();
    }
    // Also after a failed create, which may have left an empty file behind.
    if (!replaced) m_files->Delete(temporary);

    m_files->Close(held);
    return replaced;
}

// Records no failure, so LastFailure() still tells of an earlier Read or Replace.
bool DataFile::Delete() { return m_files->Delete(m_name); }

}  // namespace se
