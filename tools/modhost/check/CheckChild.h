// Runs one check in a process of its own, so that a module that crashes,
// hangs or fails a kit check (which ends the process with exit code 3) costs
// that check only, and the report can say what happened.
//
// POSIX: fork; the child runs the check. Windows: modhost starts itself
// with the hidden options `--check-child NAME --check-dir DIR`, and that
// process runs the check (RunCheckHere). Either way the child writes its
// result as one line on standard output; its standard error is kept for
// the report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "CheckCase.h"

namespace modhost::check {

struct CheckRequest {
    std::string module_path;
    uint32_t run_seed = 0;
    std::filesystem::path directory;  // the check's own, empty directory
    std::optional<int32_t> pin_count;  // the host's pin count; unset: as described
};

// How long a check may take before its process is ended.
inline constexpr int kCheckTimeoutSeconds = 300;

// Runs `check` in a child process and says how it ended.
CheckResult RunCheckInChild(const CheckCase& check, const CheckRequest& request);

// In the child: runs `check` in this process and writes its result line.
// Answers the process's exit status.
int RunCheckHere(const CheckCase& check, const CheckRequest& request);

// What the child process left behind, as the parent saw it.
struct ChildOutcome {
    bool started = false;
    std::string start_failure;
    bool timed_out = false;
    bool exited = false;  // false: ended by a signal or an exception
    int code = 0;         // exit status, or the signal or exception code
    std::string output;   // standard output
    std::string errors;   // standard error
};

// The check's result from its child's outcome: the result line when the
// child finished, otherwise how it ended, with what it wrote on standard
// error (a failed kit check's message).
CheckResult ResultOf(const ChildOutcome& outcome);

// The result line a child writes, eg: "modhost-check-result FAIL 3 heap allocations ...".
std::string ResultLine(const CheckResult& result);

}  // namespace modhost::check
