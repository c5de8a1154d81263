// Runs the suite, then checks the goals as ratios between benchmarks of the
// same run: a table of what each goal asks and what was measured. The exit
// status is 1 when a measured goal is missed.
//
// Each benchmark runs 12 times for at least 0.2 s, the repetitions of all
// benchmarks interleaved at random, and the fastest repetition counts;
// flags given on the command line take precedence over these.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/suite.h"

namespace bench {
namespace {

struct Goal {
    const char* what;
    std::string slower;  // the ratio is the time of `slower` over that of `faster`
    std::string faster;
    bool at_most;  // the ratio may not exceed `bound`; otherwise it must reach it
    double bound;
};

std::vector<Goal> Goals() {
    std::vector<Goal> goals;
    for (NextPattern steady : {NextPattern::SteadyPositive, NextPattern::SteadyZero}) {
        const char* name =
            steady == NextPattern::SteadyPositive ? "Next steady positive" : "Next steady zero";
        goals.push_back({name, BlockName(steady, Routine::Module), kFloor, true, 2.0});
        goals.push_back({name, BlockName(steady, Routine::LiteralRule),
                         BlockName(steady, Routine::Module), false, 6.0});
    }
    goals.push_back({"an edge every 64 frames",
                     BlockName(NextPattern::EdgeEvery64, Routine::LiteralRule),
                     BlockName(NextPattern::EdgeEvery64, Routine::Module), false, 4.0});
    goals.push_back({"an edge every second frame",
                     BlockName(NextPattern::EdgeEvery2, Routine::LiteralRule),
                     BlockName(NextPattern::EdgeEvery2, Routine::Module), false, 1.5});
    goals.push_back({"save of 1,000,000 slots", kSaveBaseline, kSave, false, 3.0});
    goals.push_back({"load of 1,000,000 slots", kLoadBaseline, kLoad, false, 3.0});
    goals.push_back({"LV2 run of 256 frames, an edge every 64", kAdapterRunEdges, kBlockEntryEdges, true, 1.1});
    goals.push_back({"LV2 run of 256 frames, Next steady", kAdapterRunSteady, kBlockEntrySteady, true, 1.1});
    goals.push_back({"LV2 run of 256 frames, atom ports connected", kAdapterRunAtomPorts, kBlockEntryEdges,
                     true, 1.1});
    return goals;
}

// The console output as usual, and the time of every benchmark kept: the
// fastest of its repetitions, or its one run.
class GoalsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!run.error_occurred && (fastest || single))
                m_seconds[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(reports);
    }

    // Prints the goals as a Markdown table; false when one is missed.
    bool PrintGoals() const {
        bool all_met = true;
        std::printf("\n| goal | ratio | measured | required | |\n|---|---|---|---|---|\n");
        for (const Goal& goal : Goals()) {
            const auto slower = m_seconds.find(goal.slower);
            const auto faster = m_seconds.find(goal.faster);
            const std::string ratio = goal.slower + " / " + goal.faster;
            if (slower == m_seconds.end() || faster == m_seconds.end()) {
                std::printf("| %s | %s | not measured | | |\n", goal.what, ratio.c_str());
                continue;
            }
            const double measured = slower->second / faster->second;
            const bool met = goal.at_most ? measured <= goal.bound : measured >= goal.bound;
            all_met = all_met && met;
            std::printf("| %s | %s | %.2f | %s %.1f | %s |\n", goal.what, ratio.c_str(), measured,
                        goal.at_most ? "at most" : "at least", goal.bound, met ? "met" : "MISSED");
        }
        return all_met;
    }

private:
    std::map<std::string, double> m_seconds;
};

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    // Defaults first, so that the same flags on the command line win.
    std::vector<char*> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=12";
    char min_time[] = "--benchmark_min_time=0.2";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates_only[] = "--benchmark_report_aggregates_only=true";
    for (char* flag : {repetitions, min_time, interleaving, aggregates_only}) args.push_back(flag);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    bench::GoalsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    return reporter.PrintGoals() ? 0 : 1;
}
