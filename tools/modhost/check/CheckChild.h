// Runs one check in a process of its own, so that a module that crashes,
// hangs or fails a kit check (which ends the process with exit code 3) costs
// that check only, and the report can say what happened.
//
// The child process (common/ChildProcess.h) runs the check: on Windows a
// new modhost, given `check MODULE --seed S --only NAME --check-dir DIR`
// and the child flag. Either way the child writes its result as one line on
// standard output; its standard error is kept for the report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "CheckCase.h"
#include "ChildProcess.h"

namespace modhost::check {

struct CheckRequest {
    std::string module_path;
    uint32_t run_seed = 0;
    std::filesystem::path directory;  // the check's own, empty directory
    std::optional<int32_t> pin_count;  // the host's pin count; unset: as described
};

// How long a check may take before its process is ended.
inline constexpr int kCheckTimeoutSeconds = 300;

// The address space a check's process gets, as a 32-bit host would give:
// a module asked for a huge queue finds its allocation refused instead of
// taking the machine's memory.
inline constexpr uint64_t kCheckAddressSpace = uint64_t{2} << 30;

// Runs `check` in a child process and says how it ended.
CheckResult RunCheckInChild(const CheckCase& check, const CheckRequest& request);

// In the child: runs `check` in this process and writes its result line.
// Answers the process's exit status.
int RunCheckHere(const CheckCase& check, const CheckRequest& request);

// The check's result from its child's outcome: the result line when the
// child finished, otherwise how it ended, with what it wrote on standard
// error (a failed kit check's message).
CheckResult ResultOf(const ChildEnd& end);

// The outcome as the result line and the report write it: PASS, FAIL or SKIP.
const char* OutcomeName(Outcome outcome);

// The result line a child writes, eg: "modhost-check-result FAIL 3 heap allocations ...".
std::string ResultLine(const CheckResult& result);

}  // namespace modhost::check
