// The short summary `modhost run` prints: what ran, what was sent, what the
// module asked of the host, what came out, and which files were written.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "DirectorySnapshot.h"
#include "OutputTrace.h"
#include "Scenario.h"
#include "ScenarioRunner.h"
#include "host/HostedInstance.h"

namespace modhost {

struct WrittenFile {
    std::string name;  // as the user names it, eg: "out/plot.png"
    std::string what;  // eg: "the gnuplot script that drew it"
};

struct RunSummary {
    std::string module_path;
    const sehost::HostedInstance* instance = nullptr;
    const Scenario* scenario = nullptr;
    const RunLog* log = nullptr;
    const std::vector<OutputTrace::Trace>* outputs = nullptr;
    size_t shown_values = 0;  // outputs with more values than this are not listed in full
    std::vector<FileComparison> module_files;  // the directory's files besides modhost's own
    std::string dir;
    std::vector<WrittenFile> written;
    std::vector<std::string> notes;  // outputs left out, and why
};

void PrintRunSummary(const RunSummary& summary, std::ostream& out);

// The name of a host request code, eg: "HostSleep"; "code 12" for unknown ones.
std::string HostRequestName(int32_t code);

}  // namespace modhost
