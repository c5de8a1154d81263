// Counts the heap allocations of the test program (the global operator new
// and delete are replaced in alloc_counter.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace unit {

int64_t LiveAllocations();   // blocks allocated and not yet released
int64_t TotalAllocations();  // every allocation since the program started

// While set, allocations of at least `bytes` fail as if memory were
// exhausted (0 turns this off).
void FailAllocationsFrom(std::size_t bytes);

}  // namespace unit
