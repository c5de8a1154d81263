// Another program's hold on a file, as the module's data file meets it: an
// open with share mode 0 on Windows, an exclusive flock on POSIX. While it
// is held, the module's own exclusive opens of the file fail.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

class ExclusiveHold {
public:
    // Takes the hold on the existing file at `path`; Held() says whether it did.
    explicit ExclusiveHold(const std::string& path);
    ~ExclusiveHold() { Release(); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

    bool Held() const { return m_handle != kNone; }
    void Release();

private:
    static constexpr intptr_t kNone = -1;  // INVALID_HANDLE_VALUE, and no descriptor
    intptr_t m_handle = kNone;             // a HANDLE on Windows, a descriptor on POSIX
};

}  // namespace test_support
