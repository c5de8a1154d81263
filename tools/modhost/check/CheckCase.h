// The named checks of `modhost check`: what each proves, how it ends, and
// the helpers every check uses to end itself.
//
// A check is a function that drives the module under test through host/ and
// returns when the module behaved; it ends early with Fail (the module broke
// a rule) or Skip (the check does not apply, or cannot see what it must).
// Each check runs in a process of its own (CheckChild.h), so a crash or a
// failed kit check ends only that check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modhost::check {

class CheckContext;

enum class Outcome { Pass, Fail, Skip };

struct CheckResult {
    Outcome outcome = Outcome::Pass;
    std::string reason;  // one line, empty for a pass
    // What the module reported to the user meanwhile, one line each, eg:
    // "error: could not read /tmp/x/absent/a.txt: No such file or directory (3 times)".
    std::vector<std::string> reports{};
};

struct CheckCase {
    const char* name;         // eg: "processing-split-invariance"
    const char* description;  // one sentence: what a pass proves
    void (*run)(CheckContext& context);
};

// How a check ends early; caught where the check runs.
struct CheckFailed {
    std::string reason;
};
struct CheckSkipped {
    std::string reason;
};
[[noreturn]] void Fail(std::string reason);
[[noreturn]] void Skip(std::string reason);

// Every check, in the order they run and are listed.
const std::vector<CheckCase>& AllChecks();

// The checks of each file, eg: StateChecks.cpp adds the state-* family. A
// family may span files: library-unload is in UnloadChecks.cpp.
void AddLibraryChecks(std::vector<CheckCase>& checks);
void AddDescriptionChecks(std::vector<CheckCase>& checks);
void AddLifecycleChecks(std::vector<CheckCase>& checks);
void AddProcessingChecks(std::vector<CheckCase>& checks);
void AddParameterChecks(std::vector<CheckCase>& checks);
void AddRealTimeChecks(std::vector<CheckCase>& checks);
void AddStateChecks(std::vector<CheckCase>& checks);
void AddThreadChecks(std::vector<CheckCase>& checks);
void AddUnloadChecks(std::vector<CheckCase>& checks);
void AddEnvironmentChecks(std::vector<CheckCase>& checks);

// The seed of one check within a run: the same for a check whether it runs
// alone (--only) or with the others.
uint64_t CheckSeed(uint64_t run_seed, std::string_view name);

// `name` matches `pattern`, a glob with '*' and '?'.
bool NameMatches(std::string_view name, std::string_view pattern);

}  // namespace modhost::check
