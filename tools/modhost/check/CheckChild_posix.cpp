#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "CheckChild.h"

namespace modhost::check {

namespace {

// The address space a check's process gets, as a 32-bit host would give:
// a module asked for a huge queue finds its allocation refused instead of
// taking the machine's memory. The sanitizers reserve far more address space
// for themselves and refuse huge allocations by their own options.
constexpr rlim_t kAddressSpace = rlim_t{2} << 30;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SE_CHECK_SANITIZER_ALLOCATOR 1
#endif

void LimitAddressSpace() {
#if !defined(SE_CHECK_SANITIZER_ALLOCATOR)
    const rlimit limit{kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

}  // namespace

// The same limit in a sanitizer build: allocations beyond 2 GiB fail (null
// from a non-throwing new) instead of ending the process.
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

namespace {

// Reads both pipes until the child closes them or the time is up.
bool ReadUntilClosed(int output, int errors, ChildOutcome& outcome) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kCheckTimeoutSeconds);
    pollfd pipes[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
    std::string* texts[2] = {&outcome.output, &outcome.errors};
    int open_pipes = 2;
    while (open_pipes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const int ready = poll(pipes, 2, static_cast<int>(left.count()));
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

CheckResult RunCheckInChild(const CheckCase& check, const CheckRequest& request) {
    ChildOutcome outcome;
    int output[2];
    int errors[2];
    if (pipe(output) != 0) {
        outcome.start_failure = std::strerror(errno);
        return ResultOf(outcome);
    }
    if (pipe(errors) != 0) {
        outcome.start_failure = std::strerror(errno);
        close(output[0]);
        close(output[1]);
        return ResultOf(outcome);
    }
    // What is buffered now must not be written twice, by both processes.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        outcome.start_failure = std::strerror(errno);
        for (const int end : {output[0], output[1], errors[0], errors[1]}) close(end);
        return ResultOf(outcome);
    }
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        for (const int end : {output[0], output[1], errors[0], errors[1]}) close(end);
        LimitAddressSpace();
        const int status = RunCheckHere(check, request);
        std::fflush(nullptr);
        _exit(status);
    }
    outcome.started = true;
    close(output[1]);
    close(errors[1]);
    if (!ReadUntilClosed(output[0], errors[0], outcome)) {
        outcome.timed_out = true;
        kill(child, SIGKILL);
    }
    close(output[0]);
    close(errors[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return ResultOf(outcome);
}

}  // namespace modhost::check
