// The WebAssembly form of the kit's operating-system layer: no system at
// all. The fatal report goes to the page through the module's one import,
// env.se_web_fatal; files live in an in-memory store, which the page reads
// and fills through se_web.h's se_web_file_* functions (defined here).
//
// The store keeps each file's exact bytes under its full name: a relative
// name is taken against the working directory "/". A folder is there when
// a file of the store lies in it (the root always is): a file is created
// only in one, and a name in no folder is no missing file but an error, as
// on POSIX. Files behave as POSIX ones under flock: a handle holds the file it
// opened, an exclusive lock is the file's own (a replace moves the new file
// into the name, while the old one stays with whoever holds it), and a
// replace is one step. Failures give the Linux errno numbers, with their
// words.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "se_sdk/platform.h"
#include "se_sdk/web/Start.h"
#include "se_sdk/web/se_web.h"

extern "C" {
__attribute__((import_module("env"), import_name("se_web_fatal"))) void se_web_fatal(const char* message);
}

namespace se::platform {

// ---- Fatal report --------------------------------------------------------

void FatalReport(const char* message) {
    se_web_fatal(message);
    __builtin_trap();
}

}  // namespace se::platform

// ---- Files -----------------------------------------------------------------

namespace se::platform {

namespace {

// Linux's numbers for the failures the store can have.
constexpr SystemError kNoEntry = 2;            // ENOENT
constexpr SystemError kBadHandle = 9;          // EBADF
constexpr SystemError kWouldBlock = 11;        // EAGAIN, EWOULDBLOCK
constexpr SystemError kNoMemory = 12;          // ENOMEM
constexpr SystemError kInvalid = 22;           // EINVAL
constexpr SystemError kNameTooLong = 36;       // ENAMETOOLONG

struct File {
    std::string bytes;
    bool locked = false;
};

struct Handle {
    std::shared_ptr<File> file;
    size_t position = 0;
    bool writes = false;
};

struct Store {
    std::map<std::string, std::shared_ptr<File>> files;
    std::vector<std::unique_ptr<Handle>> handles;  // by FileHandle - 1; null where closed
    uint32_t generation = 0;
    SystemError last_error = 0;
    std::string got;  // se_web_file_get's copy
};

Store& TheStore() {
    static Store store;
    return store;
}

std::string FullName(const char* name) {
    if (name[0] == '/') return name;
    return std::string("/") + name;
}

// Whether the folder of the full name `full` is there.
bool FolderExists(const std::string& full) {
    const size_t slash = full.rfind('/');
    if (slash == 0) return true;
    const std::string folder = full.substr(0, slash + 1);
    const auto& files = TheStore().files;
    const auto after = files.lower_bound(folder);
    return after != files.end() && after->first.compare(0, folder.size(), folder) == 0;
}

FileHandle Fail(SystemError error) {
    TheStore().last_error = error;
    return kNoFile;
}

Handle* Find(FileHandle file) {
    Store& store = TheStore();
    if (file < 1 || static_cast<size_t>(file) > store.handles.size()) return nullptr;
    return store.handles[static_cast<size_t>(file) - 1].get();
}

FileHandle Hold(std::shared_ptr<File> file, bool writes) {
    Store& store = TheStore();
    file->locked = true;
    auto handle = std::make_unique<Handle>(Handle{std::move(file), 0, writes});
    for (size_t k = 0; k < store.handles.size(); ++k) {
        if (store.handles[k] == nullptr) {
            store.handles[k] = std::move(handle);
            return static_cast<FileHandle>(k + 1);
        }
    }
    store.handles.push_back(std::move(handle));
    return static_cast<FileHandle>(store.handles.size());
}

// The file `name` opened and locked; kNoFile when it is missing (and
// `create` is false) or locked.
FileHandle Open(const char* name, bool writes, bool create) {
    if (name[0] == '\0') return Fail(kNoEntry);
    if (std::strlen(name) + 2 > kFullNameCapacity) return Fail(kNameTooLong);
    Store& store = TheStore();
    const std::string full = FullName(name);
    auto found = store.files.find(full);
    if (found == store.files.end()) {
        if (!create || !FolderExists(full)) return Fail(kNoEntry);
        found = store.files.emplace(full, std::make_shared<File>()).first;
        ++store.generation;
    } else if (found->second->locked) {
        return Fail(kWouldBlock);
    }
    return Hold(found->second, writes);
}

}  // namespace

FileHandle OpenFileToRead(const char* name) { return Open(name, false, false); }

FileHandle CreateFileToWrite(const char* name) {
    const FileHandle file = Open(name, true, true);
    if (file != kNoFile && !Find(file)->file->bytes.empty()) {
        Find(file)->file->bytes.clear();
        ++TheStore().generation;
    }
    return file;
}

bool FileSizeOf(FileHandle file, uint64_t& size) {
    const Handle* handle = Find(file);
    if (handle == nullptr) return Fail(kBadHandle), false;
    size = handle->file->bytes.size();
    return true;
}

size_t ReadFromFile(FileHandle file, char* dest, size_t size) {
    Handle* handle = Find(file);
    if (handle == nullptr || handle->writes) return Fail(kBadHandle), 0;
    const std::string& bytes = handle->file->bytes;
    const size_t count = std::min(size, bytes.size() - std::min(handle->position, bytes.size()));
    std::memcpy(dest, bytes.data() + handle->position, count);
    handle->position += count;
    return count;
}

bool WriteToFile(FileHandle file, const char* data, size_t size) {
    Handle* handle = Find(file);
    if (handle == nullptr || !handle->writes) return Fail(kBadHandle), false;
    std::string& bytes = handle->file->bytes;
    if (size > bytes.max_size() - handle->position) return Fail(kNoMemory), false;
    if (bytes.size() < handle->position + size) bytes.resize(handle->position + size);
    std::memcpy(bytes.data() + handle->position, data, size);
    handle->position += size;
    ++TheStore().generation;
    return true;
}

bool FlushFile(FileHandle file) {
    if (Find(file) == nullptr) return Fail(kBadHandle), false;
    return true;
}

void CloseFile(FileHandle file) {
    Handle* handle = Find(file);
    if (handle == nullptr) return;
    handle->file->locked = false;
    TheStore().handles[static_cast<size_t>(file) - 1].reset();
}

ReplaceTarget ClaimReplaceTarget(const char* name, FileHandle& held) {
    held = kNoFile;
    if (name[0] == '\0') return ReplaceTarget::Refused;
    held = Open(name, true, false);
    if (held != kNoFile) return ReplaceTarget::Claimed;
    return TheStore().last_error == kNoEntry ? ReplaceTarget::Absent : ReplaceTarget::Refused;
}

bool MoveFileOver(const char* from, const char* to) {
    Store& store = TheStore();
    if (from[0] == '\0' || to[0] == '\0') return Fail(kNoEntry), false;
    const auto found = store.files.find(FullName(from));
    if (found == store.files.end() || !FolderExists(FullName(to))) return Fail(kNoEntry), false;
    std::shared_ptr<File> file = found->second;
    store.files.erase(found);
    store.files[FullName(to)] = std::move(file);
    ++store.generation;
    return true;
}

bool DeleteFileNamed(const char* name) {
    Store& store = TheStore();
    if (name[0] == '\0') return Fail(kNoEntry), false;
    const auto found = store.files.find(FullName(name));
    if (found == store.files.end()) return Fail(kNoEntry), false;
    if (found->second->locked) return Fail(kWouldBlock), false;
    store.files.erase(found);
    ++store.generation;
    return true;
}

bool FullFileName(const char* name, char* full, size_t capacity) {
    const size_t name_length = std::strlen(name);
    if (name_length == 0) return false;
    const size_t slash = name[0] == '/' ? 0 : 1;
    if (slash + name_length >= capacity) return false;
    full[0] = '/';
    std::memcpy(full + slash, name, name_length + 1);
    return true;
}

uint32_t ProcessNumber() { return 1; }

SystemError LastSystemError() { return TheStore().last_error; }

void DescribeSystemError(SystemError error, char* text, size_t capacity) {
    if (capacity == 0) return;
    const char* words = nullptr;
    switch (error) {
        case kNoEntry: words = "No such file or directory"; break;
        case kBadHandle: words = "Bad file descriptor"; break;
        case kWouldBlock: words = "Resource temporarily unavailable"; break;
        case kNoMemory: words = "Cannot allocate memory"; break;
        case kInvalid: words = "Invalid argument"; break;
        case kNameTooLong: words = "File name too long"; break;
    }
    if (words != nullptr)
        std::snprintf(text, capacity, "%s", words);
    else
        std::snprintf(text, capacity, "error %u", static_cast<unsigned>(error));
}

bool IsMissingFile(SystemError error, const char* name) {
    return error == kNoEntry && name[0] != '\0' && FolderExists(FullName(name));
}

}  // namespace se::platform

// ---- The store, for the page -------------------------------------------------

#define SE_WEB_EXPORT(name) __attribute__((export_name(#name)))

using se::platform::TheStore;

extern "C" {

SE_WEB_EXPORT(se_web_file_put) int32_t se_web_file_put(const char* name, const char* bytes, size_t size) {
    SeWebStart();
    if (name == nullptr || name[0] == '\0' || (bytes == nullptr && size > 0)) return 0;
    auto& store = TheStore();
    auto file = std::make_shared<se::platform::File>();
    file->bytes.assign(bytes != nullptr ? bytes : "", size);
    // As a replace: whoever holds the old file keeps it.
    store.files[se::platform::FullName(name)] = std::move(file);
    ++store.generation;
    return 1;
}

SE_WEB_EXPORT(se_web_file_get) const char* se_web_file_get(const char* name, size_t* size) {
    SeWebStart();
    if (name == nullptr || name[0] == '\0') return nullptr;
    auto& store = TheStore();
    const auto found = store.files.find(se::platform::FullName(name));
    if (found == store.files.end()) return nullptr;
    store.got = found->second->bytes;
    if (size != nullptr) *size = store.got.size();
    return store.got.data();
}

SE_WEB_EXPORT(se_web_file_delete) int32_t se_web_file_delete(const char* name) {
    SeWebStart();
    if (name == nullptr || name[0] == '\0') return 0;
    auto& store = TheStore();
    if (store.files.erase(se::platform::FullName(name)) == 0) return 0;
    ++store.generation;
    return 1;
}

SE_WEB_EXPORT(se_web_file_name) const char* se_web_file_name(int32_t index) {
    SeWebStart();
    auto& store = TheStore();
    if (index < 0 || static_cast<size_t>(index) >= store.files.size()) return nullptr;
    auto it = store.files.begin();
    std::advance(it, index);
    return it->first.c_str();
}

SE_WEB_EXPORT(se_web_file_generation) uint32_t se_web_file_generation(void) {
    SeWebStart();
    return TheStore().generation;
}

}  // extern "C"

// ---- The start ---------------------------------------------------------------

extern "C" void __wasm_call_ctors(void);

void SeWebStart() {
    static bool started = false;
    if (started) return;
    started = true;
    __wasm_call_ctors();
}
