#include "module/QueueFiles.h"

#include <charconv>
#include <new>

namespace {

// At namespace scope and constant-initialized: a function's static would be
// guarded, and the runtime's guard takes a semaphore at every load of the
// library (win32 thread model) that it never gives back.
constinit QueueFiles system_files;

}  // namespace

QueueFiles& SystemFiles() {
    return system_files;
}

bool ReadWholeFile(QueueFiles& files, const char* name, std::string& text) {
    const QueueFiles::Handle file = files.OpenToRead(name);
    if (file == se::platform::kNoFile) return false;

    std::string read;
    uint64_t size = 0;
    bool whole = files.SizeOf(file, size) && size <= read.max_size();
    if (whole) {
        try {
            read.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            whole = false;
        }
    }
    if (whole) read.resize(files.Read(file, read.data(), read.size()));
    files.Close(file);

    if (whole) text.swap(read);
    return whole;
}

std::string TemporaryNameBeside(const char* name, uint32_t process, uintptr_t owner) {
    char tag[32];
    char* end = std::to_chars(tag, tag + sizeof tag, process, 16).ptr;
    *end++ = '-';
    end = std::to_chars(end, tag + sizeof tag, owner, 16).ptr;
    return std::string(name) + ".~" + std::string(tag, end);
}

bool ReplaceFileContents(QueueFiles& files, const char* name, const char* temporary,
                         std::string_view text) {
    QueueFiles::Handle held = se::platform::kNoFile;
    if (files.ClaimTarget(name, held) == QueueFiles::ReplaceTarget::Refused) return false;

    bool replaced = false;
    const QueueFiles::Handle file = files.CreateToWrite(temporary);
    if (file != se::platform::kNoFile) {
        // Flushed before the move: a move that is stored ahead of the data
        // would leave a file of the right length and no contents after a
        // power loss.
        const bool written = files.Write(file, text.data(), text.size()) && files.Flush(file);
        files.Close(file);
        replaced = written && files.MoveOver(temporary, name);
    }
    // Also after a failed create, which may have left an empty file behind.
    if (!replaced) files.Delete(temporary);

    files.Close(held);
    return replaced;
}
