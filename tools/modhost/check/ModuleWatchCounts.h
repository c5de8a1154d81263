// The counting that the watch does on every platform: the platform parts
// (ModuleWatch_posix.cpp, ModuleWatch_win32.cpp) call these from the
// allocator and file functions they put in the module's way. Each may be
// called on any thread, inside an allocation, and allocates nothing.
#pragma once

#include <cstddef>

namespace modhost::check {

void Allocated();
void Released();
// A realloc of `block` to `size` bytes, which answered `moved`.
void Reallocated(const void* block, size_t size, const void* moved);
// `path` may be null, for calls on an open file, eg: read().
void FileCall(const char* function, const char* path);

}  // namespace modhost::check
