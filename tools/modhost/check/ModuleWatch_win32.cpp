// The watch on Windows. The module library's import slots for the C
// runtime's allocator and file functions and for the system's heap and file
// functions are pointed at counting versions here, which call the original
// ones. Only the module's own calls pass through its slots, so the counts
// are the module's alone (a statically linked C++ runtime inside the module
// allocates through the same slots).
#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "ImportSlots.h"
#include "ModuleWatch.h"
#include "ModuleWatchCounts.h"

namespace {

using modhost::check::Allocated;
using modhost::check::FileCall;
using modhost::check::Reallocated;
using modhost::check::Released;

// Both flags are set by WatchLibrary and read by WatchUnavailable: the first tells whether an
// allocator function was found among the imports, the second whether the redirection succeeded.
bool g_sees_allocations = false;
bool g_attached = false;

void FileCallWide(const char* function, const wchar_t* path) {
    char narrow[260] = {};
    // Copies at most 259 characters, so the zero that ends the text always remains from the
    // initialization. Anything outside ASCII becomes a question mark, which avoids a conversion
    // that might allocate. A null path gives an empty name, reported as CreateFileW("").
    for (size_t i = 0; path != nullptr && path[i] != 0 && i + 1 < sizeof narrow; ++i)
        narrow[i] = path[i] < 0x80 ? static_cast<char>(path[i]) : '?';
    FileCall(function, narrow);
}

// ---- The C runtime (cdecl) ----

void* (*g_malloc)(size_t);
// The originals, one pointer for each redirected function. A pointer is still null after the
// redirection if the module does not import that function, and WatchLibrary relies on this to see
// what can be counted.
void* (*g_calloc)(size_t, size_t);
void* (*g_realloc)(void*, size_t);
void (*g_free)(void*);
char* (*g_strdup)(const char*);
FILE* (*g_fopen)(const char*, const char*);
int (*g_open)(const char*, int, ...);
int (*g_read)(int, void*, unsigned);
int (*g_write)(int, const void*, unsigned);
int (*g_remove)(const char*);
int (*g_rename)(const char*, const char*);
int (*g_unlink)(const char*);

void* CountedMalloc(size_t size) {
    void* block = g_malloc(size);
    if (block != nullptr) Allocated();
    return block;
}
void* CountedCalloc(size_t count, size_t size) {
    void* block = g_calloc(count, size);
    if (block != nullptr) Allocated();
    return block;
}
// The original runs first, since Reallocated needs its answer to tell a moved block from a failed
// call.
void* CountedRealloc(void* block, size_t size) {
    void* moved = g_realloc(block, size);
    Reallocated(block, size, moved);
    return moved;
}
// Null is passed on but not counted, because it releases nothing.
void CountedFree(void* block) {
    if (block != nullptr) Released();
    g_free(block);
}
// The runtime allocates the copy inside itself, not through the module's malloc slot, yet the
// module releases it through its own free slot. Without a count here, that release would have no
// allocation to match.
char* CountedStrdup(const char* text) {
    char* copy = g_strdup(text);
    if (copy != nullptr) Allocated();
    return copy;
}
FILE* CountedFopen(const char* path, const char* mode) {
    FileCall("fopen", path);
    return g_fopen(path, mode);
}
int CountedOpen(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = va_arg(arguments, int);
    va_end(arguments);
    FileCall("_open", path);
    return g_open(path, flags, mode);
}
// Only a descriptor is known here, so the report carries no path; CountedWrite does the same.
int CountedRead(int descriptor, void* data, unsigned size) {
    FileCall("_read", nullptr);
    return g_read(descriptor, data, size);
}
int CountedWrite(int descriptor, const void* data, unsigned size) {
    FileCall("_write", nullptr);
    return g_write(descriptor, data, size);
}
int CountedRemove(const char* path) {
    FileCall("remove", path);
    return g_remove(path);
}
// The report names the old path only.
int CountedRename(const char* from, const char* to) {
    FileCall("rename", from);
    return g_rename(from, to);
}
int CountedUnlink(const char* path) {
    FileCall("_unlink", path);
    return g_unlink(path);
}

// ---- The system (WINAPI) ----

LPVOID(WINAPI* g_HeapAlloc)(HANDLE, DWORD, SIZE_T);
// The system's functions use the WINAPI calling convention, and their counting versions must use
// it too, since the module calls them as if they were the originals.
LPVOID(WINAPI* g_HeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);
BOOL(WINAPI* g_HeapFree)(HANDLE, DWORD, LPVOID);
HANDLE(WINAPI* g_CreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
HANDLE(WINAPI* g_CreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL(WINAPI* g_ReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL(WINAPI* g_WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL(WINAPI* g_DeleteFileA)(LPCSTR);
BOOL(WINAPI* g_DeleteFileW)(LPCWSTR);
BOOL(WINAPI* g_MoveFileExA)(LPCSTR, LPCSTR, DWORD);
BOOL(WINAPI* g_MoveFileExW)(LPCWSTR, LPCWSTR, DWORD);

// A runtime linked into the module reaches the heap through this slot. With a runtime in a DLL,
// malloc is counted at the module's malloc slot, and the runtime's own HeapAlloc calls use the
// DLL's slots, so a block is not counted twice.
LPVOID WINAPI CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
    LPVOID block = g_HeapAlloc(heap, flags, size);
    if (block != nullptr) Allocated();
    return block;
}
// Does not use Reallocated, because a size of 0 means something else here: HeapReAlloc resizes the
// block to zero bytes and keeps it, where realloc frees it. A successful call thus adds one to
// both totals, a net change of 0, and a failed one leaves the old block and the totals as they
// were.
LPVOID WINAPI CountedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
    LPVOID moved = g_HeapReAlloc(heap, flags, block, size);
    if (moved != nullptr) {
        Allocated();
        Released();
    }
    return moved;
}
BOOL WINAPI CountedHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
    if (block != nullptr) Released();
    return g_HeapFree(heap, flags, block);
}
// As in the other file functions, the counting comes before the real call, so the value of
// GetLastError that the module reads afterwards is the one the system set.
HANDLE WINAPI CountedCreateFileA(LPCSTR path, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE model) {
    FileCall("CreateFileA", path);
    return g_CreateFileA(path, access, share, security, disposition, flags, model);
}
HANDLE WINAPI CountedCreateFileW(LPCWSTR path, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE model) {
    FileCallWide("CreateFileW", path);
    return g_CreateFileW(path, access, share, security, disposition, flags, model);
}
BOOL WINAPI CountedReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD done,
                            LPOVERLAPPED overlapped) {
    FileCall("ReadFile", nullptr);
    return g_ReadFile(file, data, size, done, overlapped);
}
BOOL WINAPI CountedWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD done,
                             LPOVERLAPPED overlapped) {
    FileCall("WriteFile", nullptr);
    return g_WriteFile(file, data, size, done, overlapped);
}
BOOL WINAPI CountedDeleteFileA(LPCSTR path) {
    FileCall("DeleteFileA", path);
    return g_DeleteFileA(path);
}
BOOL WINAPI CountedDeleteFileW(LPCWSTR path) {
    FileCallWide("DeleteFileW", path);
    return g_DeleteFileW(path);
}
// Here and in the wide version, only the path moved from is reported.
BOOL WINAPI CountedMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    FileCall("MoveFileExA", from);
    return g_MoveFileExA(from, to, flags);
}
BOOL WINAPI CountedMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    FileCallWide("MoveFileExW", from);
    return g_MoveFileExW(from, to, flags);
}

// Function is deduced from both the counting version and the pointer to the original, so the two
// must have exactly the same type. Pairing CountedFree with g_malloc, or mixing up calling
// conventions that differ, does not compile. The check has to happen here, as the casts to void*
// below lose the types.
template <class Function>
modhost::ImportRedirect To(const char* name, Function counted, Function& original) {
    // The entry holds the address of the pointer, not its value, so that the original can be
    // filled in later although the table itself is const.
    return {name, reinterpret_cast<void*>(counted), reinterpret_cast<void**>(&original)};
}

// The allocator's functions first: a module that imports none of them
// cannot be watched for allocations.
constexpr size_t kAllocatorRedirects = 8;
// The first eight entries, malloc to HeapFree, are the ones kAllocatorRedirects covers. A new
// allocator function goes before fopen and raises that number; a new file function goes after
// HeapFree.
const modhost::ImportRedirect kRedirects[] = {
    To("malloc", &CountedMalloc, g_malloc),
    To("calloc", &CountedCalloc, g_calloc),
    To("realloc", &CountedRealloc, g_realloc),
    To("free", &CountedFree, g_free),
    To("_strdup", &CountedStrdup, g_strdup),
    To("HeapAlloc", &CountedHeapAlloc, g_HeapAlloc),
    To("HeapReAlloc", &CountedHeapReAlloc, g_HeapReAlloc),
    To("HeapFree", &CountedHeapFree, g_HeapFree),
    To("fopen", &CountedFopen, g_fopen),
    To("_open", &CountedOpen, g_open),
    To("_read", &CountedRead, g_read),
    To("_write", &CountedWrite, g_write),
    To("remove", &CountedRemove, g_remove),
    To("rename", &CountedRename, g_rename),
    To("_unlink", &CountedUnlink, g_unlink),
    To("CreateFileA", &CountedCreateFileA, g_CreateFileA),
    To("CreateFileW", &CountedCreateFileW, g_CreateFileW),
    To("ReadFile", &CountedReadFile, g_ReadFile),
    To("WriteFile", &CountedWriteFile, g_WriteFile),
    To("DeleteFileA", &CountedDeleteFileA, g_DeleteFileA),
    To("DeleteFileW", &CountedDeleteFileW, g_DeleteFileW),
    To("MoveFileExA", &CountedMoveFileExA, g_MoveFileExA),
    To("MoveFileExW", &CountedMoveFileExW, g_MoveFileExW),
};

}  // namespace

namespace modhost::check {

// Attaches once. After a success the slots already hold the counting versions, and a second pass
// could store those as the originals, making them call themselves. After a failure g_attached is
// still false, so the next call tries again.
void WatchLibrary(const void* address_in_library) {
    if (g_attached) return;
    g_attached = RedirectImports(address_in_library, kRedirects);
    // One allocator import among the eight is enough; a module that imports only the HeapAlloc
    // family qualifies as well as one that imports malloc.
    for (size_t i = 0; i < kAllocatorRedirects; ++i)
        g_sees_allocations = g_sees_allocations || *kRedirects[i].original != nullptr;
}

std::string WatchUnavailable() {
    if (!g_attached) return "the module library was not loaded";
    // Without this answer, such a module would show no allocations and no releases, and a check
    // for leaks would pass without having seen anything.
    if (!g_sees_allocations)
        return "the module imports no allocator function that modhost can redirect";
    return {};
}

}  // namespace modhost::check
