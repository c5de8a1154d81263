// Allocation that answers null instead of throwing, also for element counts
// whose size in bytes does not fit the address space (where GCC's nothrow
// array new still throws std::bad_array_new_length).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

template <class T>
T* NewArrayOrNull(size_t count) {
    // Room for the element count that array new keeps in front of the elements.
    constexpr size_t kCookie = 2 * sizeof(size_t);
    if (count > (static_cast<size_t>(PTRDIFF_MAX) - kCookie) / sizeof(T)) return nullptr;
    return new (std::nothrow) T[count];
}
