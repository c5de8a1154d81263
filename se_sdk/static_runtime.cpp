// Compiled into every module library that carries its own copy of the C++
// runtime (on Windows, where it is linked statically). At each load that
// copy sets up its emergency pool for exceptions thrown when memory runs out
// (about 18 KiB of heap), and it never frees the pool itself: the host would
// keep one pool per load. __gnu_cxx::__freeres, the runtime's hook for
// memory checkers, frees it; it runs as the library is unloaded, after the
// library's static objects are destroyed, when no exception can be on its
// way through the library any more.
#include <version>

#if defined(__GLIBCXX__)

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

__attribute__((destructor)) void ReleaseRuntimePool() {
    __gnu_cxx::__freeres();
}

}  // namespace

#endif
