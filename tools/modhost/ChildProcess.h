// Runs the part of a command that calls into a module in a child process,
// so that a module which ends the process (a failed kit check ends it at
// once with exit code 3) ends only the child, and modhost can say so.
//
// POSIX: fork, and the child runs `work`. Windows: modhost starts itself
// again with the same command line and kChildFlag added; the new process
// sees the flag and runs the work itself (RunInChild is not called there).
// Either way the child's standard output is modhost's and its standard
// error is collected, to be passed on or quoted in the report.
#pragma once

#include <functional>
#include <string>

namespace modhost {

inline constexpr const char* kChildFlag = "--in-child";

struct ChildEnd {
    bool started = false;
    std::string start_failure;  // why it could not be started
    bool exited = false;        // false: ended by a signal or an exception
    int code = 0;               // the exit status, or the signal or exception code
    std::string error_output;   // all the child wrote to standard error
};

ChildEnd RunInChild(const std::function<int()>& work);

// For people: how a child that did not exit normally ended, eg:
// "killed by signal 11 (Segmentation fault)".
std::string DescribeAbnormalEnd(const ChildEnd& end);

// Makes the message boxes of the library that holds `address_in_library`
// write their text to standard error instead (Windows; nothing elsewhere,
// where the kit already writes its report there). A headless host has no
// one to click them away, and the text is what the report must quote.
void ReportMessageBoxesOnStderr(const void* address_in_library);

}  // namespace modhost
