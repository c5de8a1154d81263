// Compiled into every module library that carries its own copy of the C++
// runtime (on Windows, where it is linked statically). At each load that
// copy sets up its emergency pool for exceptions thrown when memory runs out
// (about 18 KiB of heap), and it never frees the pool itself: the host would
// keep one pool per load. __gnu_cxx::__freeres, the runtime's hook for
// memory checkers, frees it (without taking the pool's mutex); it runs as
// the library is unloaded, after the library's static objects are
// destroyed, when no exception can be on its way through the library any
// more.
//
// Both releases here are exit functions registered by a constructor of
// priority 101, the first after the one of priority 0 (crtend's) that
// registers the library's unwind tables and, with atexit, their
// deregistration. Exit functions run in reverse, so these run after those of
// every static object (and after the destructor functions, which mingw's
// runtime runs first), and only the deregistration of the unwind tables
// runs later.
#include <version>

#include <cstdlib>

#if defined(__GLIBCXX__)

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

void ReleaseRuntimePool() {
    __gnu_cxx::__freeres();
}

}  // namespace

#endif

#if defined(_WIN32) && defined(__GNUC__)

// The win32 thread model's mutexes (libgcc's gthr-win32) are a counter and a
// semaphore from CreateSemaphoreW. Several are created once and never
// destroyed: the unwinder's, under which the library's unwind tables are
// registered at every load, and emutls's, at the first thread-local access.
// Each would keep one handle per load. The library is linked with
// `--wrap` on the import pointers of CreateSemaphoreW and CloseHandle
// (cmake/SeModule.cmake), so that every such call made in the library comes
// here: the semaphores it creates are recorded, those closed by their owner
// are forgotten, and the ones still open are closed as the library unloads.
//
// No windows.h here: the two functions are declared with the types of their
// stdcall ABI.
#include <atomic>
#include <cstddef>

namespace {

using Handle = void*;
using CreateSemaphoreFunction = Handle(__stdcall*)(void* attributes, long initial, long maximum,
                                                   const wchar_t* name);
using CloseHandleFunction = int(__stdcall*)(Handle);

}  // namespace

// The import pointers themselves, as the link gives them under --wrap.
extern "C" CreateSemaphoreFunction real_create_semaphore __asm__("___real__imp__CreateSemaphoreW@16");
extern "C" CloseHandleFunction real_close_handle __asm__("___real__imp__CloseHandle@4");

namespace {

// Semaphores can be created on any thread (the unwinder's and emutls's
// once-inits, libstdc++'s internal mutexes), so the record is lock-free and
// takes no allocation. A library creates a handful; one beyond the record's
// room is only left open, as it would be without it.
constexpr std::size_t kRecordRoom = 64;
std::atomic<Handle> recorded[kRecordRoom];

void Record(Handle handle) {
    for (std::atomic<Handle>& slot : recorded) {
        Handle empty = nullptr;
        if (slot.compare_exchange_strong(empty, handle)) return;
    }
}

void Forget(Handle handle) {
    for (std::atomic<Handle>& slot : recorded) {
        Handle expected = handle;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

Handle __stdcall RecordedCreateSemaphore(void* attributes, long initial, long maximum,
                                         const wchar_t* name) {
    const Handle handle = real_create_semaphore(attributes, initial, maximum, name);
    if (handle != nullptr) Record(handle);
    return handle;
}

// Forgets before closing: once closed, the value can be handed to another
// object of the process at once.
int __stdcall ForgettingCloseHandle(Handle handle) {
    if (handle != nullptr) Forget(handle);
    return real_close_handle(handle);
}

// Runs after the library's static objects are destroyed (their mutexes
// close their own semaphores). The only later exit function is the
// unwinder's deregistration of the library's tables, which takes and gives
// back the unwinder's mutex once more, with its semaphore closed here. That
// is safe: a gthr-win32 lock that finds the mutex free only increments the
// counter and its unlock only decrements it; the semaphore is waited on or
// released only under contention, and no other thread can be in this
// library's unwinder while it unloads.
void CloseRecordedSemaphores() {
    for (std::atomic<Handle>& slot : recorded) {
        const Handle handle = slot.exchange(nullptr);
        if (handle != nullptr) real_close_handle(handle);
    }
}

}  // namespace

// What the wrapped import pointers resolve to.
extern "C" {
extern const CreateSemaphoreFunction wrapped_create_semaphore __asm__(
    "___wrap__imp__CreateSemaphoreW@16");
const CreateSemaphoreFunction wrapped_create_semaphore = RecordedCreateSemaphore;
extern const CloseHandleFunction wrapped_close_handle __asm__("___wrap__imp__CloseHandle@4");
const CloseHandleFunction wrapped_close_handle = ForgettingCloseHandle;
}

#endif

namespace {

// Registered in reverse of the order they run in: the pool is freed, then
// the semaphores are closed.
__attribute__((constructor(101))) void ReleaseRuntimeAtUnload() {
#if defined(_WIN32) && defined(__GNUC__)
    std::atexit(CloseRecordedSemaphores);
#endif
#if defined(__GLIBCXX__)
    std::atexit(ReleaseRuntimePool);
#endif
}

}  // namespace
