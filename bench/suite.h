// The benchmarks of the suite by name, and the goals set as ratios between
// them, all measured in one run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace bench {

enum class NextPattern { SteadyPositive, SteadyZero, EdgeEvery64, EdgeEvery2 };
inline constexpr NextPattern kPatterns[] = {NextPattern::SteadyPositive, NextPattern::SteadyZero,
                                            NextPattern::EdgeEvery64, NextPattern::EdgeEvery2};

// The block routine measured: the module's own, or the literal rule.
enum class Routine { Module, LiteralRule };

inline const char* PatternName(NextPattern pattern) {
    const char* patterns[] = {"steady_positive", "steady_zero", "edge_every_64", "edge_every_2"};
    return patterns[static_cast<int>(pattern)];
}

inline std::string BlockName(NextPattern pattern, Routine routine) {
    return std::string("block/") + PatternName(pattern) +
           (routine == Routine::Module ? "/module" : "/literal_rule");
}

// The module library's block entry for blocks of `frames`, the figures that
// the browser build is compared with (bench/web_run.sh).
inline std::string LibraryBlockName(const std::string& signal, int frames) {
    return "library/" + std::to_string(frames) + "_frames/" + signal + "/block_entry";
}

inline const std::string kFloor = "block/floor_memcpy";
inline const std::string kOutputStores = "block/output_stores_only";
inline const std::string kBlockWithEvents = "block/64_pin_changes/module";
inline const std::string kInstances = "instances/10000_create_open_close";
inline const std::string kSave = "data_file/save_1000000_slots/module";
inline const std::string kSaveBaseline = "data_file/save_1000000_slots/snprintf";
inline const std::string kLoad = "data_file/load_1000000_slots/module";
inline const std::string kLoadBaseline = "data_file/load_1000000_slots/strtod";
// The queue's LV2 plug-in run for 256 frames, and its library's block entry
// for the same frames (native Linux x86-64 only, where the plug-in is built).
inline const std::string kAdapterRunEdges = "lv2/256_frames/edge_every_64/adapter_run";
inline const std::string kBlockEntryEdges = "lv2/256_frames/edge_every_64/block_entry";
inline const std::string kAdapterRunSteady = "lv2/256_frames/steady_positive/adapter_run";
inline const std::string kBlockEntrySteady = "lv2/256_frames/steady_positive/block_entry";
// The plug-in run with both atom ports connected, as jalv and Ardour do,
// against kBlockEntryEdges.
inline const std::string kAdapterRunAtomPorts = "lv2/256_frames/edge_every_64/adapter_run_atom_ports";

// Every benchmark of the suite is timed by the wall clock, and its
// repetitions also report their fastest, the figure the goals use: on a
// shared machine other work only ever adds time.
template <class... Args>
benchmark::internal::Benchmark* Register(const std::string& name, Args&&... args) {
    return benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
        ->UseRealTime()
        ->ComputeStatistics("min", [](const std::vector<double>& times) {
            return *std::min_element(times.begin(), times.end());
        });
}

}  // namespace bench
