/*
 * Carries a check's result from a child process to its parent as marked lines of text on standard
 * output. In the child, RunCheckHere runs the check, turns exceptions into an outcome and prints
 * the reports, then the result line. In the parent, RunCheckInChild starts the process and
 * ResultOf weighs the captured text against the way the process ended. Writer and reader share the
 * markers and the outcome words, so a change to either must suit both.
 */
#include "CheckChild.h"

#include <cstdio>
#include <exception>
#include <iostream>

#include "CheckContext.h"

namespace modhost::check {

namespace {

constexpr const char* kResultMarker = "modhost-check-result ";
constexpr const char* kReportMarker = "modhost-check-report ";
constexpr size_t kMaxReason = 400;
// Different reports passed on from one check; the rest are counted.
constexpr size_t kMaxReports = 12;

// Several lines as one, for a one-line reason.
std::string OneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\r') continue;
        // A run of line breaks gives one separator and leading ones give none, because the line is
        // then empty or ends in a space: "a\r\n\nb\n" becomes "a / b / ", which the trim below
        // cuts to "a / b".
        if (c == '\n') {
            if (!line.empty() && line.back() != ' ') line += " / ";
            continue;
        }
        line += c;
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '/')) line.pop_back();
    if (line.size() > kMaxReason) line = line.substr(0, kMaxReason) + "...";
    return line;
}

std::string WithErrors(std::string reason, const std::string& errors) {
    const std::string said = OneLine(errors);
    return said.empty() ? reason : reason + ": " + said;
}

std::vector<std::string> ReportLines(const std::vector<CheckContext::Report>& reports) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < reports.size() && i < kMaxReports; ++i) {
        const CheckContext::Report& report = reports[i];
        // The count is added after OneLine, so the cut at kMaxReason cannot remove it.
        lines.push_back(OneLine(report.line) +
                        (report.times > 1 ? " (" + std::to_string(report.times) + " times)" : ""));
    }
    if (reports.size() > kMaxReports)
        lines.push_back("... and " + std::to_string(reports.size() - kMaxReports) + " more different reports");
    return lines;
}

std::vector<std::string> ReportsIn(const std::string& output) {
    std::vector<std::string> reports;
    for (size_t at = output.find(kReportMarker); at != std::string::npos;
         at = output.find(kReportMarker, at + 1)) {
        // Only at the start of a line.
        if (at > 0 && output[at - 1] != '\n') continue;
        const size_t begin = at + std::char_traits<char>::length(kReportMarker);
        // Without a line break find_first_of gives npos, and the huge count left by the
        // subtraction makes substr take the rest of the text.
        std::string line = output.substr(begin, output.find_first_of("\r\n", begin) - begin);
        reports.push_back(std::move(line));
    }
    return reports;
}

}  // namespace

// Each word has four letters; OutcomeOf relies on that to split the result line.
const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pass: return "PASS";
        case Outcome::Fail: return "FAIL";
        case Outcome::Skip: return "SKIP";
    }
    return "FAIL";
}

std::string ResultLine(const CheckResult& result) {
    return std::string(kResultMarker) + OutcomeName(result.outcome) +
           (result.reason.empty() ? "" : " " + OneLine(result.reason));
}

// Answers 0 for a failed check too: the outcome travels in the result line, which OutcomeOf reads
// only with exit code 0. The context and the library it holds are destroyed after that line is
// written, so a process that ends abnormally there still counts as failed.
int RunCheckHere(const CheckCase& check, const CheckRequest& request) {
    CheckResult result;
    CheckContext context(request.module_path, CheckSeed(request.run_seed, check.name),
                         request.directory, request.pin_count);
    try {
        check.run(context);
    } catch (const CheckFailed& failed) {
        result = {Outcome::Fail, failed.reason};
    } catch (const CheckSkipped& skipped) {
        result = {Outcome::Skip, skipped.reason};
    } catch (const std::exception& error) {
        result = {Outcome::Fail, std::string("the check stopped: ") + error.what()};
    }
    // On lines of their own, whatever the module wrote before.
    std::cout << '\n';
    for (const std::string& line : ReportLines(context.Reports())) std::cout << kReportMarker << line << '\n';
    // Written last, since the parent takes the last marker in the output.
    std::cout << ResultLine(result) << std::endl;
    return 0;
}

CheckResult RunCheckInChild(const CheckCase& check, const CheckRequest& request) {
    ChildOptions options;
    // The run's seed goes across, not the check's: RunCheckHere derives the check's own from it
    // and the name.
    options.arguments = {"check", request.module_path, "--seed", std::to_string(request.run_seed),
                         "--only", check.name, "--check-dir", request.directory.string()};
    if (request.pin_count) {
        options.arguments.push_back("--pin-count");
        options.arguments.push_back(std::to_string(*request.pin_count));
    }
    options.capture_output = true;
    options.time_limit_seconds = kCheckTimeoutSeconds;
    options.address_space_bytes = kCheckAddressSpace;
    return ResultOf(RunChild(options, [&] { return RunCheckHere(check, request); }));
}

namespace {

// How the child ended, without its reports.
CheckResult OutcomeOf(const ChildEnd& outcome) {
    if (!outcome.started) return {Outcome::Fail, "could not start the check's process: " + outcome.start_failure};
    // Tested before the way the process ended, so that a check out of time is reported as that and
    // not by the kill that followed.
    if (outcome.timed_out)
        return {Outcome::Fail, WithErrors("did not finish within " + std::to_string(kCheckTimeoutSeconds) +
                                              " s and was ended",
                                          outcome.errors)};
    if (outcome.exited && outcome.code == 0) {
        const size_t at = outcome.output.rfind(kResultMarker);
        if (at != std::string::npos) {
            std::string line = outcome.output.substr(at + std::char_traits<char>::length(kResultMarker));
            line = line.substr(0, line.find_first_of("\r\n"));
            const std::string word = line.substr(0, 4);
            // "FAIL too slow" gives the reason from index 5; a bare "PASS" has only four
            // characters, where substr(5) would throw.
            const std::string reason = line.size() > 5 ? line.substr(5) : "";
            if (word == "PASS") return {Outcome::Pass, reason};
            if (word == "SKIP") return {Outcome::Skip, reason};
            return {Outcome::Fail, reason};
        }
        return {Outcome::Fail, WithErrors("the module ended the process (exit code 0) before the check finished",
                                          outcome.errors)};
    }
    if (outcome.exited)
        return {Outcome::Fail, WithErrors("the module ended the process with exit code " +
                                              std::to_string(outcome.code),
                                          outcome.errors)};
    return {Outcome::Fail, WithErrors("the check's process was " + DescribeAbnormalEnd(outcome), outcome.errors)};
}

}  // namespace

CheckResult ResultOf(const ChildEnd& outcome) {
    CheckResult result = OutcomeOf(outcome);
    // Read for every ending, so reports already printed are kept when the child then ends badly.
    result.reports = ReportsIn(outcome.output);
    return result;
}

}  // namespace modhost::check
