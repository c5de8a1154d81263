// What this process holds of the resources that a loaded library can take
// and fail to give back: the host measures them around loads and unloads.
// Each measure has a POSIX form (ProcessResources_posix.cpp, from /proc)
// and a Windows form (ProcessResources_win32.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace sehost {

struct ProcessResources {
    int64_t handles = 0;  // open handles (Windows) or file descriptors (POSIX)
    int64_t memory = 0;   // bytes of committed private memory (Windows) or resident memory (POSIX)
    int64_t threads = 0;
    // The lowest free TLS slot (Windows) or thread-specific key (POSIX):
    // both are handed out lowest first, so a slot kept for good raises it.
    int64_t first_free_tls_slot = 0;
};

ProcessResources MeasureProcess();

// What grew from `before` to `after` by more than the room left for the
// process's own noise, eg: "handles 14 -> 2014 (+2000)"; empty when nothing
// did. The room, whatever the number of loads between the two: no TLS slot,
// 2 threads, 16 handles, 4 MiB of memory.
std::string ResourceGrowth(const ProcessResources& before, const ProcessResources& after);

}  // namespace sehost
