// The watch on Linux. modhost defines the C allocator and the file functions
// itself: a library that modhost loads finds an executable's definitions
// before the C library's, so the module's calls (and those of the C++
// library on its behalf) arrive here, are counted and go on to the C
// library's own functions. The definitions are exported from modhost by the
// link options in CMakeLists.txt. Sanitizer builds keep the sanitizer's
// allocator and count through its hooks.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ModuleWatch.h"
#include "ModuleWatchCounts.h"

// modhost is built with hidden visibility; these must be seen from outside.
#define SE_WATCHED __attribute__((visibility("default")))

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang answers through __has_feature, GCC through the predefined macros tested below. Should both
// apply, the second definition is identical to the first, which the preprocessor allows.
#define SE_WATCH_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SE_WATCH_SANITIZER_ALLOCATOR 1
#endif

namespace {

using modhost::check::Allocated;
using modhost::check::FileCall;
using modhost::check::Reallocated;
using modhost::check::Released;

// The C library's function of that name, found once.
template <class Function>
Function Next(Function& cached, const char* name) {
    // RTLD_NEXT searches the libraries after modhost, so it skips the definition in this file; an
    // ordinary lookup would find that one and the function would call itself. The result is stored
    // in the caller's pointer, and a pointer that is still null is looked up again on the next
    // call.
    if (cached == nullptr) cached = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    return cached;
}

// The mode that follows the flags of an open that may create a file; 0
// for the others, which pass none.
mode_t ModeArgument(int flags, va_list arguments) {
    // O_TMPFILE is made of several bits and shares one with O_DIRECTORY, so the whole pattern is
    // compared. An open with O_DIRECTORY alone has a bit in common but takes no mode.
    const bool takes_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    // The argument may be read only if the caller passed it, hence the test first. It is read as
    // unsigned int, the type in which a mode travels through variable arguments.
    return takes_mode ? static_cast<mode_t>(va_arg(arguments, unsigned int)) : 0;
}

}  // namespace

#if defined(SE_WATCH_SANITIZER_ALLOCATOR)

// The sanitizers' public hook interface (sanitizer/allocator_interface.h,
// which GCC does not install).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, size_t),
                                                         void (*on_free)(const volatile void*));

namespace {
void OnMalloc(const volatile void*, size_t) { Allocated(); }
void OnFree(const volatile void*) { Released(); }
// The variable exists so that the hooks are installed during static initialization; nothing reads
// its value. Blocks allocated earlier go uncounted, which the difference of two readings
// tolerates.
[[maybe_unused]] const int g_hooks = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
}  // namespace

#else

extern "C" {
// The C library's allocator under its internal names, declared here for direct calls. Finding it
// with dlsym instead could recurse, since dlsym may itself allocate and would arrive in the malloc
// below.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);

// Only a block that was really handed out counts, so a failed allocation leaves the totals alone.
// The other allocating functions here keep the same rule.
SE_WATCHED void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    if (block != nullptr) Allocated();
    return block;
}

SE_WATCHED void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    if (block != nullptr) Allocated();
    return block;
}

// Counted after the call, because the outcome decides: growing a block from 32 to 64 bytes adds
// one allocation and one release, while a failed growth adds nothing, as the old block is still
// alive.
SE_WATCHED void* realloc(void* block, size_t size) {
    void* moved = __libc_realloc(block, size);
    Reallocated(block, size, moved);
    return moved;
}

// Freeing null is legal and releases nothing; counting it would make the releases outnumber the
// allocations.
SE_WATCHED void free(void* block) {
    if (block != nullptr) Released();
    __libc_free(block);
}

SE_WATCHED void* memalign(size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    if (block != nullptr) Allocated();
    return block;
}

// Goes through memalign, which does the counting, so nothing is added here.
SE_WATCHED void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

SE_WATCHED int posix_memalign(void** result, size_t alignment, size_t size) {
    // With 8-byte pointers, 16 passes both tests. 4 fails the first, and 24 fails the second: it
    // is a multiple of 8, but 24 & 23 is 16, so it is no power of two.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = memalign(alignment, size);
    // This function reports errors by its return value and leaves *result untouched on failure.
    // The memalign above has already counted a successful block.
    if (block == nullptr) return ENOMEM;
    *result = block;
    return 0;
}

SE_WATCHED void* valloc(size_t size) {
    void* block = __libc_valloc(size);
    if (block != nullptr) Allocated();
    return block;
}

SE_WATCHED void* pvalloc(size_t size) {
    void* block = __libc_pvalloc(size);
    if (block != nullptr) Allocated();
    return block;
}
}  // extern "C"

#endif

// ---- Files ------------------------------------------------------------------

namespace {
// These start out null, as static storage does before any constructor runs, which is what Next
// tests for. The names ending in 64 are separate symbols that code built for large files may call,
// so each has its own pointer and its own definition below.
int (*g_open)(const char*, int, ...);
int (*g_open64)(const char*, int, ...);
int (*g_openat)(int, const char*, int, ...);
int (*g_openat64)(int, const char*, int, ...);
int (*g_creat)(const char*, mode_t);
int (*g_creat64)(const char*, mode_t);
FILE* (*g_fopen)(const char*, const char*);
FILE* (*g_fopen64)(const char*, const char*);
FILE* (*g_freopen)(const char*, const char*, FILE*);
FILE* (*g_freopen64)(const char*, const char*, FILE*);
int (*g_unlink)(const char*);
int (*g_unlinkat)(int, const char*, int);
int (*g_remove)(const char*);
int (*g_rename)(const char*, const char*);
int (*g_renameat)(int, const char*, int, const char*);
int (*g_truncate)(const char*, off_t);
int (*g_mkdir)(const char*, mode_t);
int (*g_rmdir)(const char*);
ssize_t (*g_read)(int, void*, size_t);
ssize_t (*g_write)(int, const void*, size_t);

// Found before main, so that no lookup happens inside a watched call.
[[gnu::constructor]] void FindFileFunctions() {
    // The answers are ignored; the calls are made to fill the pointers. The watched functions
    // still go through Next, which covers a call that arrives before this constructor has run, for
    // instance from another library's constructor.
    Next(g_open, "open");
    Next(g_open64, "open64");
    Next(g_openat, "openat");
    Next(g_openat64, "openat64");
    Next(g_creat, "creat");
    Next(g_creat64, "creat64");
    Next(g_fopen, "fopen");
    Next(g_fopen64, "fopen64");
    Next(g_freopen, "freopen");
    Next(g_freopen64, "freopen64");
    Next(g_unlink, "unlink");
    Next(g_unlinkat, "unlinkat");
    Next(g_remove, "remove");
    Next(g_rename, "rename");
    Next(g_renameat, "renameat");
    Next(g_truncate, "truncate");
    Next(g_mkdir, "mkdir");
    Next(g_rmdir, "rmdir");
    Next(g_read, "read");
    Next(g_write, "write");
}
}  // namespace

extern "C" {

// The call is counted before it is made, so failed opens count too, and the errno the caller sees
// is the one left by the real call rather than by the formatting of the report. The mode is always
// passed on; it is 0 and ignored when the flags ask for none.
SE_WATCHED int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    FileCall("open", path);
    return Next(g_open, "open")(path, flags, mode);
}

SE_WATCHED int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    FileCall("open64", path);
    return Next(g_open64, "open64")(path, flags, mode);
}

// The path is reported as given. When it is relative, the directory it starts from does not appear
// in the report.
SE_WATCHED int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    FileCall("openat", path);
    return Next(g_openat, "openat")(directory, path, flags, mode);
}

SE_WATCHED int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    FileCall("openat64", path);
    return Next(g_openat64, "openat64")(directory, path, flags, mode);
}

SE_WATCHED int creat(const char* path, mode_t mode) {
    FileCall("creat", path);
    return Next(g_creat, "creat")(path, mode);
}

SE_WATCHED int creat64(const char* path, mode_t mode) {
    FileCall("creat64", path);
    return Next(g_creat64, "creat64")(path, mode);
}

SE_WATCHED FILE* fopen(const char* path, const char* mode) {
    FileCall("fopen", path);
    return Next(g_fopen, "fopen")(path, mode);
}

SE_WATCHED FILE* fopen64(const char* path, const char* mode) {
    FileCall("fopen64", path);
    return Next(g_fopen64, "fopen64")(path, mode);
}

// The path may be null, to change only the mode of an open stream; the report then reads
// freopen().
SE_WATCHED FILE* freopen(const char* path, const char* mode, FILE* stream) {
    FileCall("freopen", path);
    return Next(g_freopen, "freopen")(path, mode, stream);
}

SE_WATCHED FILE* freopen64(const char* path, const char* mode, FILE* stream) {
    FileCall("freopen64", path);
    return Next(g_freopen64, "freopen64")(path, mode, stream);
}

SE_WATCHED int unlink(const char* path) {
    FileCall("unlink", path);
    return Next(g_unlink, "unlink")(path);
}

SE_WATCHED int unlinkat(int directory, const char* path, int flags) {
    FileCall("unlinkat", path);
    return Next(g_unlinkat, "unlinkat")(directory, path, flags);
}

SE_WATCHED int remove(const char* path) {
    FileCall("remove", path);
    return Next(g_remove, "remove")(path);
}

// Only the old name reaches the report, here and in renameat.
SE_WATCHED int rename(const char* from, const char* to) {
    FileCall("rename", from);
    return Next(g_rename, "rename")(from, to);
}

SE_WATCHED int renameat(int from_directory, const char* from, int to_directory, const char* to) {
    FileCall("renameat", from);
    return Next(g_renameat, "renameat")(from_directory, from, to_directory, to);
}

SE_WATCHED int truncate(const char* path, off_t length) {
    FileCall("truncate", path);
    return Next(g_truncate, "truncate")(path, length);
}

SE_WATCHED int mkdir(const char* path, mode_t mode) {
    FileCall("mkdir", path);
    return Next(g_mkdir, "mkdir")(path, mode);
}

SE_WATCHED int rmdir(const char* path) {
    FileCall("rmdir", path);
    return Next(g_rmdir, "rmdir")(path);
}

// A descriptor carries no name, so the report becomes read() and replaces an earlier one that
// named a path on this thread. The host's own reads arrive here as well.
SE_WATCHED ssize_t read(int descriptor, void* data, size_t size) {
    FileCall("read", nullptr);
    return Next(g_read, "read")(descriptor, data, size);
}

// Counting must not write to a file itself, or it would come back here without end; FileCall only
// formats into a buffer in memory.
SE_WATCHED ssize_t write(int descriptor, const void* data, size_t size) {
    FileCall("write", nullptr);
    return Next(g_write, "write")(descriptor, data, size);
}

}  // extern "C"

namespace modhost::check {

// Nothing to attach: the definitions above are in place from the start of the process.
void WatchLibrary(const void*) {}

// The empty answer means that the watch works, so checks that ask are not skipped on this
// platform.
std::string WatchUnavailable() { return {}; }

}  // namespace modhost::check
