#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

#include "ChildProcess.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SE_SANITIZER_ALLOCATOR 1
#endif

// A sanitizer reserves far more address space for itself than any limit a
// child gets, so in those builds the limit is the allocator's: allocations
// beyond 2 GiB fail (null from a non-throwing new) instead of ending the
// process.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=2048";
}
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=2048";
}
#endif

namespace modhost {

namespace {

// In the child, before anything else: it dies with the parent. Should the
// parent have died before the signal was set, the child is an orphan
// already and ends now.
void EndWithParent(pid_t parent) {
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (getppid() != parent) _exit(127);
}

void LimitAddressSpace(uint64_t bytes) {
#if !defined(SE_SANITIZER_ALLOCATOR)
    if (bytes == 0) return;
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    setrlimit(RLIMIT_AS, &limit);
#else
    (void)bytes;
#endif
}

void CloseAll(std::initializer_list<int> descriptors) {
    for (const int descriptor : descriptors)
        if (descriptor >= 0) close(descriptor);
}

// Reads the pipes until the child closes them or the deadline has passed;
// false: the time is up.
bool ReadUntilClosed(int output, int errors, std::optional<std::chrono::steady_clock::time_point> deadline,
                     ChildEnd& end) {
    pollfd pipes[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
    std::string* texts[2] = {&end.output, &end.errors};
    int open_pipes = (output >= 0 ? 1 : 0) + (errors >= 0 ? 1 : 0);
    while (open_pipes > 0) {
        int wait_ms = -1;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            wait_ms = static_cast<int>(left.count());
        }
        const int ready = poll(pipes, 2, wait_ms);
        if (ready == 0) return false;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return true;  // nothing more can be read; the child's end decides
        }
        for (int i = 0; i < 2; ++i) {
            if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(pipes[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                pipes[i].fd = -1;
                --open_pipes;
            } else {
                texts[i]->append(buffer, static_cast<size_t>(got));
            }
        }
    }
    return true;
}

}  // namespace

ChildEnd RunChild(const ChildOptions& options, const std::function<int()>& work) {
    ChildEnd end;
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if ((options.capture_output && pipe(output) != 0) || pipe(errors) != 0) {
        end.start_failure = std::strerror(errno);
        CloseAll({output[0], output[1]});
        return end;
    }
    // What is buffered now must not be written twice, by both processes.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        end.start_failure = std::strerror(errno);
        CloseAll({output[0], output[1], errors[0], errors[1]});
        return end;
    }
    if (child == 0) {
        EndWithParent(parent);
        if (options.capture_output) dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        CloseAll({output[0], output[1], errors[0], errors[1]});
        LimitAddressSpace(options.address_space_bytes);
        const int status = work();
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        _exit(status);
    }
    end.started = true;
    CloseAll({output[1], errors[1]});
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options.time_limit_seconds > 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.time_limit_seconds);
    if (!ReadUntilClosed(output[0], errors[0], deadline, end)) {
        end.timed_out = true;
        kill(child, SIGKILL);
    }
    CloseAll({output[0], errors[0]});
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return end;
}

std::string DescribeAbnormalEnd(const ChildEnd& end) {
    return "killed by signal " + std::to_string(end.code) + " (" + strsignal(end.code) + ")";
}

void ReportMessageBoxesOnStderr(const void*) {}

}  // namespace modhost
