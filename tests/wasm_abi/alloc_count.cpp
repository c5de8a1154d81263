// A count of the module's C++ allocations, for the test build of a module's
// wasm (Module_counted.wasm): every operator new counts, and the count is an
// export of its own.
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
uint32_t g_allocations = 0;

void* Allocate(size_t size) {
    ++g_allocations;
    return std::malloc(size != 0 ? size : 1);
}
}  // namespace

extern "C" __attribute__((export_name("se_test_allocations"))) uint32_t se_test_allocations(void) {
    return g_allocations;
}

void* operator new(size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) std::abort();
    return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
