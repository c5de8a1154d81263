/*
 * Builds the list of checks, derives a seed for each, matches names against globs, and ends a
 * check early by throwing.
 */
#include "CheckCase.h"

namespace modhost::check {

// CheckFailed and CheckSkipped do not derive from std::exception, so a handler for that type does
// not catch them.
void Fail(std::string reason) { throw CheckFailed{std::move(reason)}; }

void Skip(std::string reason) { throw CheckSkipped{std::move(reason)}; }

const std::vector<CheckCase>& AllChecks() {
    // Filled on the first call and shared afterwards; the order of the calls below is the order of
    // the list.
    static const std::vector<CheckCase> checks = [] {
        std::vector<CheckCase> all;
        AddLibraryChecks(all);
        AddDescriptionChecks(all);
        AddLifecycleChecks(all);
        AddProcessingChecks(all);
        AddParameterChecks(all);
        AddRealTimeChecks(all);
        AddStateChecks(all);
        AddThreadChecks(all);
        AddUnloadChecks(all);
        AddEnvironmentChecks(all);
        return all;
    }();
    return checks;
}

uint64_t CheckSeed(uint64_t run_seed, std::string_view name) {
    // FNV-1a of the name, mixed into the run's seed.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    // Only the run's seed and the name count, so reordering checks changes no seed, but renaming
    // one does.
    return run_seed ^ hash;
}

bool NameMatches(std::string_view name, std::string_view pattern) {
    // Backtracking over the last '*' is enough for globs without classes.
    size_t n = 0;
    size_t p = 0;
    size_t star = std::string_view::npos;
    size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            // Let the last '*' take one more character and retry: "*ab" on "aab" fails at the
            // second 'a', resumes from there and matches.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace modhost::check
