#include "ModuleWatchCounts.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "ModuleWatch.h"

namespace modhost::check {

namespace {

std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_releases{0};
std::atomic<int64_t> g_file_calls{0};
// Written in place: a report may not allocate inside the functions it counts.
// One per thread, since instances on several threads call at once.
thread_local char g_last_file_call[320];

}  // namespace

void Allocated() { g_allocations.fetch_add(1, std::memory_order_relaxed); }
void Released() { g_releases.fetch_add(1, std::memory_order_relaxed); }

void Reallocated(const void* block, size_t size, const void* moved) {
    if (block == nullptr) {
        if (moved != nullptr) Allocated();
    } else if (size == 0) {
        Released();  // realloc(block, 0) frees the block
    } else if (moved != nullptr) {
        // A new block in the old one's place, as far as the heap is concerned.
        Allocated();
        Released();
    }
}

void FileCall(const char* function, const char* path) {
    g_file_calls.fetch_add(1, std::memory_order_relaxed);
    if (path != nullptr)
        std::snprintf(g_last_file_call, sizeof g_last_file_call, "%s(\"%s\")", function, path);
    else
        std::snprintf(g_last_file_call, sizeof g_last_file_call, "%s()", function);
}

WatchCounts WatchTotals() {
    return {g_allocations.load(std::memory_order_relaxed),
            g_releases.load(std::memory_order_relaxed),
            g_file_calls.load(std::memory_order_relaxed)};
}

std::string LastFileCall() { return g_last_file_call; }

}  // namespace modhost::check
