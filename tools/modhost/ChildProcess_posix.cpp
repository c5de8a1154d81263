/*
 * Forks, runs the given work in the copy with standard error sent into a pipe, and gathers the
 * pipe's text and the exit status in the parent. The parent reads to the end of the pipe before it
 * waits, because a child blocked on a full pipe would never exit.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "ChildProcess.h"

namespace modhost {

ChildEnd RunInChild(const std::function<int()>& work) {
    ChildEnd end;
    int error_pipe[2];
    if (pipe(error_pipe) != 0) {
        end.start_failure = std::strerror(errno);
        return end;
    }
    // What is buffered now must not be written twice, by both processes.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        end.start_failure = std::strerror(errno);
        close(error_pipe[0]);
        close(error_pipe[1]);
        return end;
    }
    if (child == 0) {
        close(error_pipe[0]);
        dup2(error_pipe[1], STDERR_FILENO);
        close(error_pipe[1]);
        const int status = work();
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        // _exit skips the atexit handlers and static destructors copied from the parent, so the
        // streams are flushed by hand first.
        _exit(status);
    }
    end.started = true;
    // read reports the end only once no process holds a write end, this one included.
    close(error_pipe[1]);
    char buffer[4096];
    while (true) {
        const ssize_t got = read(error_pipe[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        end.error_output.append(buffer, static_cast<size_t>(got));
    }
    close(error_pipe[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    end.exited = WIFEXITED(status);
    // A return of 3 from the work gives exited and 3; a segmentation fault gives not exited and
    // 11.
    end.code = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return end;
}

std::string DescribeAbnormalEnd(const ChildEnd& end) {
    return "killed by signal " + std::to_string(end.code) + " (" + strsignal(end.code) + ")";
}

void ReportMessageBoxesOnStderr(const void*) {}

}  // namespace modhost
