/*
 * Keeps files as a map from name to content, and open handles as a second map from handle to name.
 * Opening calls go through Track and handle operations through FileOf, which faults on a handle
 * that is not open. Until Close drops its handle, a name can't be opened, claimed or deleted.
 */
#include "MemoryFiles.h"

#include <algorithm>
#include <cstring>

#include "FuzzHost.h"

namespace fuzz {

bool MemoryFiles::IsOpen(const std::string& name) const {
    return std::any_of(m_open.begin(), m_open.end(),
                       [&name](const auto& open) { return open.second == name; });
}

se::FileOperations::Handle MemoryFiles::Track(const std::string& name) {
    // Numbers count up instead of being reused, so a handle used after its Close faults.
    const Handle handle = m_next_handle++;
    m_open[handle] = name;
    return handle;
}

std::string& MemoryFiles::FileOf(Handle file) {
    const auto open = m_open.find(file);
    FUZZ_EXPECT(open != m_open.end());
    return files[open->second];
}

se::FileOperations::Handle MemoryFiles::OpenToRead(const char* name) {
    const std::string key(name);
    if (key.empty() || files.count(key) == 0 || IsOpen(key)) return se::platform::kNoFile;
    return Track(key);
}

se::FileOperations::Handle MemoryFiles::CreateToWrite(const char* name) {
    const std::string key(name);
    if (key.empty() || IsOpen(key)) return se::platform::kNoFile;
    // Empties an existing file or adds a new empty one.
    files[key].clear();
    return Track(key);
}

bool MemoryFiles::SizeOf(Handle file, uint64_t& size) {
    size = FileOf(file).size();
    return true;
}

size_t MemoryFiles::Read(Handle file, char* dest, size_t size) {
    const std::string& content = FileOf(file);
    // Handles keep no position: a read starts at the first byte.
    const size_t delivered = std::min(size, content.size());
    std::memcpy(dest, content.data(), delivered);
    return delivered;
}

bool MemoryFiles::Write(Handle file, const char* data, size_t size) {
    FileOf(file).append(data, size);
    return true;
}

bool MemoryFiles::Flush(Handle file) {
    // Called only for its check that the handle is open.
    FileOf(file);
    return true;
}

void MemoryFiles::Close(Handle file) {
    if (file == se::platform::kNoFile) return;
    FUZZ_EXPECT(m_open.erase(file) == 1);
}

se::FileOperations::ReplaceTarget MemoryFiles::ClaimTarget(const char* name, Handle& held) {
    // Stays kNoFile unless the result is Claimed; then the caller has a handle to close.
    held = se::platform::kNoFile;
    const std::string key(name);
    if (key.empty() || IsOpen(key)) return ReplaceTarget::Refused;
    if (files.count(key) == 0) return ReplaceTarget::Absent;
    held = Track(key);
    return ReplaceTarget::Claimed;
}

bool MemoryFiles::MoveOver(const char* from, const char* to) {
    const auto source = files.find(from);
    if (source == files.end()) return false;
    // Taken out before the erase destroys it; storing it last also keeps the content when both
    // names are equal.
    std::string content = std::move(source->second);
    files.erase(source);
    files[to] = std::move(content);
    return true;
}

bool MemoryFiles::Delete(const char* name) {
    const std::string key(name);
    return !IsOpen(key) && files.erase(key) == 1;
}

bool MemoryFiles::FullName(const char* name, char* full, size_t capacity) {
    const size_t length = std::strlen(name);
    // A name that doesn't fit with its terminator is refused, not cut: capacity 8 takes 7
    // characters.
    if (length == 0 || length >= capacity) return false;
    std::memcpy(full, name, length + 1);
    return true;
}

}  // namespace fuzz
