// The POSIX form of the kit's operating-system layer.
#include "se_sdk/platform.h"

#include <cstdio>
#include <cstdlib>

namespace se::platform {

// ---- Fatal report --------------------------------------------------------

void FatalReport(const char* message) {
    std::fputs(message, stderr);
    std::fputs("\nAbnormal program termination\n", stderr);
    std::fflush(stderr);
    // At once: no static destructors or exit handlers of the host run.
    std::_Exit(3);
}

}  // namespace se::platform

// ---- Files -----------------------------------------------------------------

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace se::platform {

namespace {

int Descriptor(FileHandle file) { return static_cast<int>(file); }

// Opens `name` with `flags` and takes its exclusive lock; -1 (with errno)
// when either fails.
int OpenLocked(const char* name, int flags) {
    if (name[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    // Non-blocking, so that a FIFO of that name cannot stall the open.
    const int fd = open(name, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    struct stat info;
    int error = 0;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno;
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

FileHandle OpenFileToRead(const char* name) {
    const int fd = OpenLocked(name, O_RDONLY);
    return fd < 0 ? kNoFile : fd;
}

FileHandle CreateFileToWrite(const char* name) {
    // Truncated only under the lock, so that a file locked elsewhere is not
    // cut short by an open that then fails.
    const int fd = OpenLocked(name, O_WRONLY | O_CREAT);
    if (fd < 0) return kNoFile;
    if (ftruncate(fd, 0) != 0) {
        close(fd);
        return kNoFile;
    }
    return fd;
}

bool FileSizeOf(FileHandle file, uint64_t& size) {
    struct stat info;
    if (fstat(Descriptor(file), &info) != 0 || info.st_size < 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

size_t ReadFromFile(FileHandle file, char* dest, size_t size) {
    // read() may deliver less than asked before the end of the file.
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(Descriptor(file), dest + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool WriteToFile(FileHandle file, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(Descriptor(file), data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

bool FlushFile(FileHandle file) { return fsync(Descriptor(file)) == 0; }

void CloseFile(FileHandle file) {
    if (file != kNoFile) close(Descriptor(file));
}

ReplaceTarget ClaimReplaceTarget(const char* name, FileHandle& held) {
    held = kNoFile;
    if (name[0] == '\0') return ReplaceTarget::Refused;
    const int fd = OpenLocked(name, O_WRONLY);
    if (fd >= 0) {
        held = fd;
        return ReplaceTarget::Claimed;
    }
    return errno == ENOENT ? ReplaceTarget::Absent : ReplaceTarget::Refused;
}

bool MoveFileOver(const char* from, const char* to) {
    if (rename(from, to) != 0) return false;
    // The rename lives in the folder's entries, which the file's own fsync
    // does not store.
    char folder[PATH_MAX];
    const char* slash = std::strrchr(to, '/');
    if (slash == nullptr) {
        std::strcpy(folder, ".");
    } else {
        const size_t length = slash == to ? 1 : static_cast<size_t>(slash - to);
        if (length >= sizeof folder) return true;
        std::memcpy(folder, to, length);
        folder[length] = '\0';
    }
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
}

bool DeleteFileNamed(const char* name) {
    // unlink ignores locks; a file locked elsewhere stays, as on Windows a
    // file open elsewhere does. One that cannot be opened to test its lock
    // is deleted all the same.
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        return false;
    }
    const bool deleted = unlink(name) == 0;
    if (fd >= 0) close(fd);
    return deleted;
}

static_assert(kFullNameCapacity == PATH_MAX);

bool FullFileName(const char* name, char* full, size_t capacity) {
    const size_t name_length = std::strlen(name);
    if (name_length == 0) return false;
    if (name[0] == '/') {
        if (name_length >= capacity) return false;
        std::memcpy(full, name, name_length + 1);
        return true;
    }
    if (getcwd(full, capacity) == nullptr) return false;
    size_t length = std::strlen(full);
    const bool needs_slash = length == 0 || full[length - 1] != '/';
    if (length + (needs_slash ? 1 : 0) + name_length >= capacity) return false;
    if (needs_slash) full[length++] = '/';
    std::memcpy(full + length, name, name_length + 1);
    return true;
}

uint32_t ProcessNumber() { return static_cast<uint32_t>(getpid()); }

SystemError LastSystemError() { return static_cast<SystemError>(errno); }

void DescribeSystemError(SystemError error, char* text, size_t capacity) {
    if (capacity == 0) return;
    // strerrordesc_np: the English words, without the locale's catalogue,
    // which strerror may load (and allocate for) on its first call.
    const char* words = strerrordesc_np(static_cast<int>(error));
    if (words != nullptr)
        std::snprintf(text, capacity, "%s", words);
    else
        std::snprintf(text, capacity, "error %u", static_cast<unsigned>(error));
}

bool IsMissingFile(SystemError error, const char* name) {
    if (error != ENOENT || name[0] == '\0') return false;
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) return true;  // in the working directory, which exists
    char folder[PATH_MAX];
    const size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
    if (length >= sizeof folder) return false;
    std::memcpy(folder, name, length);
    folder[length] = '\0';
    struct stat info;
    return stat(folder, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace se::platform
