/*
 * Keeps a file open so that other exclusive opens of it fail, until Release() or the destructor
 * lets go. A failed attempt leaves kNone, so a caller must ask Held(); that value also makes
 * repeated releases harmless.
 */
#include "tests/support/ExclusiveHold.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace test_support {

#ifdef _WIN32
ExclusiveHold::ExclusiveHold(const std::string& path)
    : m_handle(reinterpret_cast<intptr_t>(
          CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr))) {}

void ExclusiveHold::Release() {
    if (Held()) CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = kNone;
}
#else
ExclusiveHold::ExclusiveHold(const std::string& path)
    : m_handle(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // Opening alone shuts nobody out on POSIX; a lock refused at once (LOCK_NB) closes the
    // descriptor, so Held() turns false.
    if (Held() && flock(static_cast<int>(m_handle), LOCK_EX | LOCK_NB) != 0) Release();
}

void ExclusiveHold::Release() {
    if (Held()) close(static_cast<int>(m_handle));
    m_handle = kNone;
}
#endif

}  // namespace test_support
