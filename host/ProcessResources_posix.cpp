// /proc form of the process measures (Linux).
#include <pthread.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/ProcessResources.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator statistics (sanitizer/allocator_interface.h,
// which GCC does not install).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define SE_SANITIZER_ALLOCATOR 1
#endif

namespace sehost {

namespace {

int64_t EntriesOf(const char* directory) {
    std::error_code error;
    int64_t count = 0;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        ++count;
    }
    return count;
}

int64_t ResidentBytes() {
#if defined(SE_SANITIZER_ALLOCATOR)
    // A sanitizer's process grows with its own records of every load and
    // keeps freed blocks in quarantine: the heap blocks in use stand in.
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#endif
    // statm: total and resident size, in pages.
    std::ifstream statm("/proc/self/statm");
    int64_t total = 0;
    int64_t resident = 0;
    statm >> total >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

int64_t FirstFreeKey() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) return sysconf(_SC_THREAD_KEYS_MAX);
    pthread_key_delete(key);
    return static_cast<int64_t>(key);
}

}  // namespace

ProcessResources MeasureProcess() {
    ProcessResources resources;
    // The directory's own descriptor, open while it is read, is not counted.
    resources.handles = EntriesOf("/proc/self/fd") - 1;
    resources.memory = ResidentBytes();
    resources.threads = EntriesOf("/proc/self/task");
    resources.first_free_tls_slot = FirstFreeKey();
    return resources;
}

}  // namespace sehost
