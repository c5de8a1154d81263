// The data file's file system held in memory: fuzzed names and contents never
// reach the disk, and every handle is accounted for.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "se_sdk/DataFile.h"

namespace fuzz {

class MemoryFiles : public se::FileOperations {
public:
    // The files by name; a test may put any content here.
    std::map<std::string, std::string> files;

    // Handles opened and not yet closed.
    size_t OpenHandles() const { return m_open.size(); }

    Handle OpenToRead(const char* name) override;
    Handle CreateToWrite(const char* name) override;
    bool SizeOf(Handle file, uint64_t& size) override;
    size_t Read(Handle file, char* dest, size_t size) override;
    bool Write(Handle file, const char* data, size_t size) override;
    bool Flush(Handle file) override;
    void Close(Handle file) override;
    ReplaceTarget ClaimTarget(const char* name, Handle& held) override;
    bool MoveOver(const char* from, const char* to) override;
    bool Delete(const char* name) override;
    uint32_t ProcessNumber() override { return 1; }
    // No folders here: every name is already the file's full name.
    bool FullName(const char* name, char* full, size_t capacity) override;

private:
    // Opens are exclusive, as on both platforms.
    bool IsOpen(const std::string& name) const;
    Handle Track(const std::string& name);
    // The file of an open handle; a handle that is not open is a fault.
    std::string& FileOf(Handle file);

    std::map<Handle, std::string> m_open;  // handle -> file name
    Handle m_next_handle = 1;
};

}  // namespace fuzz
