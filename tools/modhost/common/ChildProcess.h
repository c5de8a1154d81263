// Runs the part of a command that calls into a module in a child process,
// so that a module which crashes, hangs or ends the process (a failed kit
// check ends it at once with exit code 3) ends only the child, and modhost
// can say how it ended. `modhost run` runs its scenario so, and `modhost
// check` each check.
//
// POSIX: fork, and the child runs `work`. Windows: modhost starts itself
// again with the arguments the caller gives and kChildFlag after them; the
// new process sees the flag and does the work itself (RunChild is not
// called there, nor `work`).
//
// The child never outlives the parent: on Linux it gets SIGKILL when the
// parent dies (the parent-death signal, set before the work starts), on
// Windows it runs in a job object that the system ends, with every process
// in it, when the parent's handle to it closes, as it does when the parent
// ends in any way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace modhost {

// Set only by modhost itself, on the process it starts as a child.
inline constexpr const char* kChildFlag = "--in-child";

struct ChildOptions {
    // Windows: the child's arguments before kChildFlag (not the program's
    // name); empty: this process's own.
    std::vector<std::string> arguments;
    // Keep what the child writes to standard output in ChildEnd::output;
    // otherwise it goes to this process's standard output.
    bool capture_output = false;
    // Seconds the child may run before it is ended; 0: no limit.
    int time_limit_seconds = 0;
    // POSIX: the bytes of address space the child may take, as a 32-bit host
    // would give (a 32-bit Windows process has its own limit); 0: no limit.
    // Sanitizer builds keep theirs, which refuse huge allocations instead.
    uint64_t address_space_bytes = 0;
};

struct ChildEnd {
    bool started = false;
    std::string start_failure;  // why it could not be started
    bool timed_out = false;     // ended by RunChild at the time limit
    bool exited = false;        // false: ended by a signal or an exception
    int code = 0;               // the exit status, or the signal or exception code
    std::string output;         // its standard output, when captured
    std::string errors;         // all it wrote to standard error
};

ChildEnd RunChild(const ChildOptions& options, const std::function<int()>& work);

// For people: how a child that did not exit normally ended, eg:
// "killed by signal 11 (Segmentation fault)".
std::string DescribeAbnormalEnd(const ChildEnd& end);

// Makes the message boxes of the library that holds `address_in_library`
// write their text to standard error instead (Windows; nothing elsewhere,
// where the kit already writes its report there). A headless host has no
// one to click them away, and the text is what the report must quote.
void ReportMessageBoxesOnStderr(const void* address_in_library);

}  // namespace modhost
