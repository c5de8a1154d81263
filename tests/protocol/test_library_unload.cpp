// The library loaded and unloaded thousands of times in one process, each
// time used the way a host places the module and removes it again: the
// process keeps no more handles, memory, threads or TLS slots than after the
// first cycles, and every load starts where the data file left off.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "ModuleUnderTest.h"
#include "host/LoadCycles.h"

namespace protocol_test {
namespace {

namespace fs = std::filesystem;

constexpr int kCycles = 5000;

// One placement: main, open, a File Name, a step with `input`, close. The
// queue of two shows at each step the value the step before wrote, so this
// step's Output is what the previous load saved.
std::string PlaceOnce(sehost::ModuleLibrary& library, const std::string& data_file, float input,
                      float expected) {
    sehost::HostFailure failure;
    auto instance = library.CreateInstance(&failure);
    if (instance == nullptr) return failure.message;
    if (instance->Open() != 0) return "RequestOpen did not answer 0";
    instance->SetText(kFileName, data_file, instance->SampleClock());
    const SampleWord output = StepWith(*instance, WordOf(input));
    for (int block = 0; block < 4; ++block) instance->RunBlock(0, 256);
    if (output != WordOf(expected))
        return "Output " + std::to_string(std::bit_cast<float>(output.bits)) + " instead of " +
               std::to_string(expected) + ", the value of the load before";
    if (instance->Close() != 1) return "RequestClose did not answer 1";
    return {};
}

TEST(LibraryUnload, ThousandsOfLoadsLeaveNothingBehind) {
    const fs::path directory = fs::absolute("protocol-library-unload");
    fs::remove_all(directory);
    fs::create_directories(directory);
    const std::string data_file = (directory / "queue.txt").string();

    int placed = 0;
    sehost::LoadCycles run;
    run.cycles = kCycles;
    run.use = [&](sehost::ModuleLibrary& library) {
        const float expected = static_cast<float>(placed);
        return PlaceOnce(library, data_file, static_cast<float>(++placed), expected);
    };
    const auto started = std::chrono::steady_clock::now();
    const sehost::LoadCycleRun result = sehost::RunLoadCycles(
        ModuleFile(), (directory / ("copy-" + fs::path(ModuleFile()).filename().string())).string(),
        run);
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    ASSERT_EQ(result.failure, "");
    EXPECT_EQ(placed, kCycles);
    EXPECT_EQ(sehost::ResourceGrowth(result.warmed_up, result.end), "");
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("%d cycles in %.1f s; after %d: %lld handles, %lld memory bytes, %lld threads, "
                "TLS slot %lld free; at the end: %lld, %lld, %lld, %lld\n",
                kCycles, seconds, run.warm_up, static_cast<long long>(result.warmed_up.handles),
                static_cast<long long>(result.warmed_up.memory),
                static_cast<long long>(result.warmed_up.threads),
                static_cast<long long>(result.warmed_up.first_free_tls_slot),
                static_cast<long long>(result.end.handles),
                static_cast<long long>(result.end.memory),
                static_cast<long long>(result.end.threads),
                static_cast<long long>(result.end.first_free_tls_slot));
}

}  // namespace
}  // namespace protocol_test
