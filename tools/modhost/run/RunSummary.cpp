/*
 * Prints the report that ends a run: the module and scenario, the pin changes sent, the module's
 * requests and reports, each audio output's values, and the files. It only reads what the run left
 * behind in the RunSummary, so it belongs after the last block and after the output files are
 * finished. Codes and pin numbers that come from the module are not trusted to be known: small
 * helpers turn them into names and fall back to the number. Lists that could grow long are cut,
 * and the text says so.
 */
#include "RunSummary.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "CountText.h"
#include "FloatText.h"
#include "se_sdk/se_protocol.h"

namespace modhost {

namespace {

// Lines of a data file shown before and after the run.
constexpr size_t kShownLines = 6;

std::string StatusName(int32_t status) {
    switch (status) {
        case StatusIdle: return "idle";
        case StatusStatic: return "static";
        case StatusStreaming: return "streaming";
    }
    return "status " + std::to_string(status);
}

// The index may come from the module's request, so it can be out of range. Pin 9 of a module with
// four pins is shown as "pin 9", and so is a pin that has no name.
std::string PinName(const sehost::HostedInstance& instance, int32_t pin) {
    const auto& pins = instance.Pins();
    if (pin >= 0 && static_cast<size_t>(pin) < pins.size() && pins[pin].name)
        return *pins[pin].name;
    return "pin " + std::to_string(pin);
}

// Uses the stream's default precision of six significant digits: 24000 frames at 48000 Hz give
// "0.5 s".
std::string Seconds(uint64_t frames, int sample_rate) {
    std::ostringstream out;
    out << static_cast<double>(frames) / sample_rate << " s";
    return out.str();
}

// Text files as lines; anything else by its size.
void PrintContents(const std::optional<FileState>& state, const std::string& label,
                   std::ostream& out) {
    out << "    " << label;
    if (!state) {
        out << "(no file)\n";
        return;
    }
    if (!state->contents) {
        out << "(" << CountText(state->size, "byte") << ")\n";
        return;
    }
    const std::string& text = *state->contents;
    for (const char c : text) {
        // One control character other than CR, LF or tab makes the file count as binary. The cast
        // matters where char is signed: the bytes of UTF-8 letters would be negative there and
        // pass for control characters.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != '\t') {
            out << "(" << CountText(state->size, "byte") << ", not text)\n";
            return;
        }
    }
    std::vector<std::string> lines;
    std::string line;
    // Carriage returns are dropped, so "a\r\nb" gives the same two lines as "a\nb". The last line
    // counts even without a newline at its end.
    for (const char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    if (lines.empty()) lines.emplace_back("(empty)");
    // Lines after the first start below the first one's text: four spaces plus the label, so 12
    // columns for "before: ".
    const std::string indent(4 + label.size(), ' ');
    for (size_t i = 0; i < lines.size() && i < kShownLines; ++i) {
        out << (i == 0 ? "" : indent) << lines[i] << "\n";
    }
    // A file of ten lines shows six and says that four more follow.
    if (lines.size() > kShownLines) {
        out << indent << "... " << CountText(lines.size() - kShownLines, "more line") << "\n";
    }
}

}  // namespace

std::string HostRequestName(int32_t code) {
    switch (code) {
        case HostSetPinStatus: return "HostSetPinStatus";
        case HostTextPinUpdate: return "HostTextPinUpdate";
        case HostGetSampleClock: return "HostGetSampleClock";
        case HostGetPinBuffer: return "HostGetPinBuffer";
        case HostSleep: return "HostSleep";
        case HostGetPinCount: return "HostGetPinCount";
        case HostCopyPinText: return "HostCopyPinText";
        case HostReport: return "HostReport";
    }
    return "code " + std::to_string(code);
}

// Follows the pointers in `summary` without testing them, so the caller must set instance,
// scenario, log and outputs, and keep them alive during the call.
void PrintRunSummary(const RunSummary& summary, std::ostream& out) {
    const Scenario& scenario = *summary.scenario;
    const RunLog& log = *summary.log;
    const sehost::HostedInstance& instance = *summary.instance;
    const sehost::ModuleInfo& module = instance.Info();

    out << "Module:    " << summary.module_path;
    if (module.name) out << ": " << *module.name;
    if (module.unique_id) out << " (" << *module.unique_id << ")";
    out << "\nScenario:  " << scenario.title;
    if (scenario.title != scenario.source) out << " [" << scenario.source << "]";
    out << "\nRan:       " << CountText(log.frames, "frame") << " ("
        << Seconds(log.frames, scenario.sample_rate) << " at " << scenario.sample_rate << " Hz) in "
        << CountText(log.blocks, "block") << " of up to " << CountText(scenario.block_size, "frame")
        << ", sample clock from " << scenario.start_clock << "\n";
    for (const AudioInput& input : scenario.inputs) {
        out << "Signal:    " << input.pin_name << ": "
            << (input.given ? DescribeSignal(input.signal) : "silence (none given)") << "\n";
    }

    out << "\nPin changes sent: " << log.sent.size() << "\n";
    // One line per frame: the values at the start, then each timed change.
    for (size_t i = 0; i < log.sent.size();) {
        const uint64_t frame = log.sent[i].frame;
        std::string line;
        // Moves the outer loop's index, which has no step of its own. Changes at frames 0, 0 and
        // 480 give two lines. Grouping works on neighbours, so it relies on log.sent being in
        // frame order.
        for (; i < log.sent.size() && log.sent[i].frame == frame; ++i) {
            line += (line.empty() ? "" : ", ") + log.sent[i].pin_name + " " + log.sent[i].shown;
        }
        char at[64];
        std::snprintf(at, sizeof at, "  frame %-8llu %-9s ", static_cast<unsigned long long>(frame),
                      Seconds(frame, scenario.sample_rate).c_str());
        out << at << line << "\n";
    }

    // Every request, tallied by code; statuses by pin and status, the
    // others by the pin they name, if any.
    const std::vector<sehost::HostRequest>& requests = instance.Requests();
    // Request code, then detail, then count. Being ordered maps, they print in the same order on
    // each run, whatever order the requests came in.
    std::map<int32_t, std::map<std::string, uint64_t>> tally;
    for (const sehost::HostRequest& request : requests) {
        std::string detail;
        switch (request.code) {
            case HostSetPinStatus:
                detail = PinName(instance, request.index) + " " + StatusName(request.value);
                break;
            case HostTextPinUpdate:
            case HostGetPinBuffer:
            case HostCopyPinText: detail = PinName(instance, request.index); break;
        }
        // A code without a case above is counted under an empty detail, which adds to the total
        // but is not spelled out.
        ++tally[request.code][detail];
    }
    out << "\nRequests from the module: " << requests.size() << "\n";
    // HostReport is not among these, so it gets a line when the module sent one and is otherwise
    // left out.
    for (const int32_t code : {HostGetSampleClock, HostGetPinCount, HostGetPinBuffer,
                               HostCopyPinText, HostTextPinUpdate, HostSetPinStatus, HostSleep}) {
        tally[code];  // the usual ones are listed even when never sent
    }
    for (const auto& [code, details] : tally) {
        uint64_t count = 0;
        std::string shown;
        for (const auto& [detail, n] : details) {
            // Three "Out streaming" and one "Out static" give a count of 4 and the text "Out
            // static x1, Out streaming x3".
            count += n;
            if (!detail.empty())
                shown += (shown.empty() ? "" : ", ") + detail + " x" + std::to_string(n);
        }
        char line[64];
        std::snprintf(line, sizeof line, "  %-19s %7llu", HostRequestName(code).c_str(),
                      static_cast<unsigned long long>(count));
        out << line << (shown.empty() ? "" : "   " + shown);
        if (code == HostSleep && count > 0) out << "   (modhost keeps calling the block entry)";
        out << "\n";
    }

    // Each report as the module worded it, in order.
    const std::vector<sehost::ModuleReport>& reports = instance.Reports();
    out << "\nReports from the module: " << (reports.empty() ? "none" : std::to_string(reports.size())) << "\n";
    for (const sehost::ModuleReport& report : reports)
        out << "  " << sehost::SeverityName(report.severity) << ": " << report.text << "\n";

    for (const OutputTrace::Trace& trace : *summary.outputs) {
        out << "\n"
            << trace.name << ": " << CountText(trace.value_count, "value") << " in order";
        // value_count covers the whole run, while `values` stops at the number the trace was told
        // to keep.
        if (trace.value_count > summary.shown_values) out << ", the first " << trace.values.size();
        out << ":\n ";
        // Starts at 1 for the space already written. A value that would take the line past 78
        // characters goes on a new one; its comma is part of the width.
        size_t column = 1;
        for (size_t i = 0; i < trace.values.size(); ++i) {
            const std::string value =
                " " + FloatText(trace.values[i]) + (i + 1 < trace.values.size() ? "," : "");
            if (column + value.size() > 78) {
                out << "\n ";
                column = 1;
            }
            out << value;
            column += value.size();
        }
        if (trace.value_count > trace.values.size()) out << " ...";
        char digest[40];
        // Padded with zeros to 16 digits, so digests of two runs have the same width and compare
        // as text.
        std::snprintf(digest, sizeof digest, "%016llx",
                      static_cast<unsigned long long>(trace.digest));
        out << "\n  digest of all " << log.frames << " samples (FNV-1a of their bits): " << digest
            << "\n";
    }

    out << "\nData files in " << summary.dir << " (the module's, before and after the run):";
    if (summary.module_files.empty()) out << " none";
    out << "\n";
    for (const FileComparison& file : summary.module_files) {
        out << "  " << file.name << "\n";
        PrintContents(file.before, "before: ", out);
        if (file.Same()) {
            out << "    after:  the same\n";
        } else {
            PrintContents(file.after, "after:  ", out);
        }
    }

    out << "\nFiles written:\n";
    // The longest name sets the column: next to a name of 15 characters, one of 11 is followed by
    // six spaces and the longest by two.
    size_t width = 0;
    for (const WrittenFile& file : summary.written) width = std::max(width, file.name.size());
    for (const WrittenFile& file : summary.written) {
        out << "  " << file.name << std::string(width - file.name.size() + 2, ' ') << file.what
            << "\n";
    }
    for (const std::string& note : summary.notes) out << "Note: " << note << "\n";
}

}  // namespace modhost
