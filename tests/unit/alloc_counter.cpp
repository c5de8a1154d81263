/*
 * Routes the new and delete forms below through one malloc and free pair, which counts live and
 * total blocks and can refuse large requests. The counters are atomic, so allocations on several
 * threads are counted too.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_total{0};
std::atomic<std::size_t> g_fail_from{0};

void* Allocate(std::size_t size) {
    const std::size_t fail_from = g_fail_from.load();
    // With a threshold of 64, a request for 64 bytes fails and one for 63 goes on. A refused
    // request changes no count.
    if (fail_from != 0 && size >= fail_from) return nullptr;
    // malloc(0) may return null, which would pass for exhausted memory, so zero bytes become one.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        ++g_live;
        ++g_total;
    }
    return block;
}

void Release(void* block) {
    // Deleting null is legal and must not lower the live count.
    if (block == nullptr) return;
    --g_live;
    std::free(block);
}
}  // namespace

namespace unit {
int64_t LiveAllocations() { return g_live.load(); }
int64_t TotalAllocations() { return g_total.load(); }
void FailAllocationsFrom(std::size_t bytes) { g_fail_from = bytes; }
}  // namespace unit

void* operator new(std::size_t size) {
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
