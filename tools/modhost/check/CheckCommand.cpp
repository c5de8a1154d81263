// `modhost check MODULE [--seed N] [--only PATTERN] [--json FILE]
// [--pin-count N]`: loads a module the way hosts do and puts it through the
// named checks of CheckCase.h, each in a process of its own. Prints PASS,
// FAIL or SKIP for every check, with the reason, then a summary; exits 1
// when a check failed. Every run prints its seed, and the same seed repeats
// the same run. `modhost check --list [--only PATTERN]` prints the checks'
// names and descriptions.
#include <CLI/CLI.hpp>
#include <toml++/toml.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "CheckCase.h"
#include "CheckChild.h"
#include "CheckCommand.h"
#include "CountText.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;
using check::CheckCase;
using check::CheckResult;
using check::Outcome;

constexpr int kExitCheckFailed = 1;
// More pins than a host would ever give one module.
constexpr int32_t kMaxPinCount = 1024;

struct CheckOptions {
    std::string module_path;
    std::optional<uint32_t> seed;
    std::string only;
    std::string json_path;
    std::optional<int32_t> pin_count;
    bool list = false;
    bool in_child = false;  // hidden: run the check named by `only` here, as the child process
    std::string child_dir;
};

// The report's word in lower case, eg: "pass".
std::string JsonWord(Outcome outcome) {
    std::string word = check::OutcomeName(outcome);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// A pattern without wildcards matches the names that contain it.
bool Selected(const CheckCase& check, const std::string& pattern) {
    if (pattern.empty()) return true;
    if (pattern.find_first_of("*?") == std::string::npos)
        return std::string_view(check.name).find(pattern) != std::string_view::npos;
    return check::NameMatches(check.name, pattern);
}

bool WriteJson(const std::string& path, const CheckOptions& options, uint32_t seed,
               const std::vector<const CheckCase*>& checks, const std::vector<CheckResult>& results) {
    toml::array entries;
    int64_t counts[3] = {0, 0, 0};
    for (size_t i = 0; i < checks.size(); ++i) {
        toml::array reports;
        for (const std::string& report : results[i].reports) reports.push_back(report);
        entries.push_back(toml::table{{"name", checks[i]->name},
                                      {"description", checks[i]->description},
                                      {"result", JsonWord(results[i].outcome)},
                                      {"reason", results[i].reason},
                                      {"reports", std::move(reports)}});
        ++counts[static_cast<int>(results[i].outcome)];
    }
    const toml::table report{{"module", options.module_path},
                             {"seed", static_cast<int64_t>(seed)},
                             {"checks", std::move(entries)},
                             {"passed", counts[static_cast<int>(Outcome::Pass)]},
                             {"failed", counts[static_cast<int>(Outcome::Fail)]},
                             {"skipped", counts[static_cast<int>(Outcome::Skip)]}};
    std::ofstream out(path, std::ios::binary);
    out << toml::json_formatter{report} << '\n';
    return static_cast<bool>(out);
}

int RunAsChild(const CheckOptions& options) {
    for (const CheckCase& check : check::AllChecks()) {
        if (options.only == check.name) {
            const check::CheckRequest request{options.module_path, options.seed.value_or(0),
                                              options.child_dir, options.pin_count};
            return check::RunCheckHere(check, request);
        }
    }
    std::cerr << "modhost: no check named " << options.only << '\n';
    return kExitUserError;
}

// Each name on a line of its own, its description under it, indented and
// wrapped for a terminal.
void PrintList(const std::vector<const CheckCase*>& checks) {
    constexpr size_t kWidth = 78;
    const std::string indent = "    ";
    for (const CheckCase* check : checks) {
        std::cout << check->name << '\n';
        std::string line = indent;
        std::string_view rest = check->description;
        while (!rest.empty()) {
            const size_t space = rest.find(' ');
            const std::string_view word = rest.substr(0, space);
            if (line.size() > indent.size() && line.size() + 1 + word.size() > kWidth) {
                std::cout << line << '\n';
                line = indent;
            }
            if (line.size() > indent.size()) line += ' ';
            line += word;
            rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
        }
        std::cout << line << '\n';
    }
}

int RunChecks(const CheckOptions& options) {
    if (options.in_child) return RunAsChild(options);

    std::vector<const CheckCase*> checks;
    for (const CheckCase& check : check::AllChecks())
        if (Selected(check, options.only)) checks.push_back(&check);
    if (checks.empty()) {
        std::cerr << "modhost: no check matches " << options.only << '\n';
        return kExitUserError;
    }
    if (options.list) {
        PrintList(checks);
        return kExitOk;
    }

    std::error_code error;
    if (!fs::exists(options.module_path, error)) {
        std::cerr << "modhost: no such file: " << options.module_path << '\n';
        return kExitUserError;
    }

    const uint32_t seed = options.seed ? *options.seed : std::random_device{}();
    std::cout << "modhost check " << options.module_path << '\n';
    if (options.pin_count) std::cout << "pin count " << *options.pin_count << '\n';
    std::cout << "seed " << seed << " (repeat with --seed " << seed << ")\n"
              << std::flush;

    // Each check gets an empty directory of its own for the files it makes,
    // removed when the check has ended, however it ended.
    const fs::path run_directory = fs::temp_directory_path(error) /
                                   ("modhost-check-" + std::to_string(std::random_device{}()));
    std::vector<CheckResult> results;
    for (const CheckCase* check : checks) {
        const fs::path directory = run_directory / check->name;
        fs::remove_all(directory, error);
        fs::create_directories(directory, error);
        const CheckResult result =
            check::RunCheckInChild(
                *check, check::CheckRequest{options.module_path, seed, directory, options.pin_count});
        fs::remove_all(directory, error);
        results.push_back(result);
        std::cout << check::OutcomeName(result.outcome) << ' ' << check->name << ": " << check->description << '\n';
        if (!result.reason.empty()) std::cout << "     " << result.reason << '\n';
        for (const std::string& report : result.reports) std::cout << "     module reported " << report << '\n';
        std::cout << std::flush;
    }
    fs::remove_all(run_directory, error);

    int counts[3] = {0, 0, 0};
    for (const CheckResult& result : results) ++counts[static_cast<int>(result.outcome)];
    std::cout << CountText(checks.size(), "check") << ": " << counts[static_cast<int>(Outcome::Pass)] << " passed, "
              << counts[static_cast<int>(Outcome::Fail)] << " failed, "
              << counts[static_cast<int>(Outcome::Skip)] << " skipped (seed " << seed << ")\n";
    if (!options.json_path.empty() && !WriteJson(options.json_path, options, seed, checks, results)) {
        std::cerr << "modhost: cannot write " << options.json_path << '\n';
        return kExitUserError;
    }
    return counts[static_cast<int>(Outcome::Fail)] > 0 ? kExitCheckFailed : kExitOk;
}

}  // namespace

void AddCheckCommand(CLI::App& app, CommandRun& run) {
    CLI::App* command = app.add_subcommand(
        "check", "Validate a module: named checks, each in a process of its own.");
    auto options = std::make_shared<CheckOptions>();
    command->add_option("MODULE", options->module_path,
                        "The module library, eg: build/native/Module.so; required but with --list");
    command->add_option("--seed", options->seed, "Repeat the run of this seed (printed by every run)");
    command->add_option("--only", options->only,
                        "Run only the checks whose names match: a glob (eg: 'realtime-*') or a part "
                        "of the name");
    command->add_option("--json", options->json_path, "Also write the results as JSON into FILE");
    command
        ->add_option("--pin-count", options->pin_count,
                     "Open instances with N pins (the host's pin count), eg: more than described\n"
                     "to have a repeating last pin repeated; default: as many as described")
        ->option_text("N")
        ->check(CLI::Range(0, kMaxPinCount));
    command->add_flag("--list", options->list,
                      "Print the checks' names and what each proves (with --only, those that match), "
                      "and run none");
    // Set only by modhost itself, on the process it starts for one check.
    command->add_flag(kChildFlag, options->in_child)->group("");
    command->add_option("--check-dir", options->child_dir)->group("");
    command->callback([&run, options] {
        if (options->module_path.empty() && !options->list) throw CLI::RequiredError("MODULE");
        run = [options] { return RunChecks(*options); };
    });
}

}  // namespace modhost
