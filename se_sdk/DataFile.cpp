#include "se_sdk/DataFile.h"

#include <charconv>
#include <cstring>
#include <new>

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

bool DataFile::Read(std::string& text) {
    const FileOperations::Handle file = m_files->OpenToRead(m_name);
    if (file == platform::kNoFile) return false;

    std::string read;
    uint64_t size = 0;
    bool whole = m_files->SizeOf(file, size) && size <= read.max_size();
    if (whole) {
        try {
            read.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            whole = false;
        }
    }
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
    if (put.ec != std::errc() || put.ptr == end) return false;
    *put.ptr++ = '-';
    put = std::to_chars(put.ptr, end, reinterpret_cast<uintptr_t>(this), 16);
    if (put.ec != std::errc() || put.ptr == end) return false;
    *put.ptr = '\0';
    return true;
}

bool DataFile::Replace(std::string_view text) {
    char temporary[kTemporaryCapacity];
    if (!TemporaryName(temporary, sizeof temporary)) return false;

    FileOperations::Handle held = platform::kNoFile;
    if (m_files->ClaimTarget(m_name, held) == FileOperations::ReplaceTarget::Refused) return false;

    bool replaced = false;
    const FileOperations::Handle file = m_files->CreateToWrite(temporary);
    if (file != platform::kNoFile) {
        // Flushed and closed before the move: a move that is stored ahead of
        // the data would leave a file of the right length and no contents
        // after a power loss.
        const bool written = m_files->Write(file, text.data(), text.size()) && m_files->Flush(file);
        m_files->Close(file);
        replaced = written && m_files->MoveOver(temporary, m_name);
    }
    // Also after a failed create, which may have left an empty file behind.
    if (!replaced) m_files->Delete(temporary);

    m_files->Close(held);
    return replaced;
}

bool DataFile::Delete() { return m_files->Delete(m_name); }

}  // namespace se
