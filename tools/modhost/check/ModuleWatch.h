// What the module under test does behind the host's back: heap allocations
// and releases, and calls that open, read, write, rename or delete files.
//
// Linux: modhost itself defines the C allocator and those file functions
// (ModuleWatch_posix.cpp), forwarding to the C library, so every call of the
// process is counted; in sanitizer builds the sanitizer's allocator hooks
// count instead. A check takes the difference of two readings around the
// module's calls. Windows: the module library's import slots for the same
// functions are redirected to counting versions (ModuleWatch_win32.cpp), so
// only the module's own calls are counted. Both count through
// ModuleWatchCounts.h, which keeps the totals.
#pragma once

#include <cstdint>
#include <string>

namespace modhost::check {

struct WatchCounts {
    int64_t allocations = 0;  // heap blocks allocated (malloc, calloc, new ...)
    int64_t releases = 0;     // heap blocks released
    int64_t file_calls = 0;   // opens, reads, writes, renames, deletes

    WatchCounts operator-(const WatchCounts& earlier) const {
        return {allocations - earlier.allocations, releases - earlier.releases,
                file_calls - earlier.file_calls};
    }
};

// Starts watching the library that holds `address_in_library` (Windows);
// elsewhere every call of the process is watched from the start.
void WatchLibrary(const void* address_in_library);

// Empty when the watch sees the module's calls; otherwise why it cannot, eg:
// "the module imports none of the watched functions".
std::string WatchUnavailable();

WatchCounts WatchTotals();

// The last file call counted, for reports, eg: open("data.txt").
std::string LastFileCall();

}  // namespace modhost::check
