// The module library's block entry for blocks of 128 frames (a Web Audio
// render quantum) and of 1024, for every pattern of Next: the figures that
// the browser build's comparison (bench/web_run.sh) sets against the same
// module compiled to WebAssembly. The library is the built Module.so, loaded
// as a host loads it; Input is a ramp (frame i holds i), the queue has 8
// slots, and Input and Next stream.
//
// Each benchmark also gives the `output_checksum` counter: FNV-1a over the
// bit patterns of Output, frame by frame, for the first 64 blocks of a fresh
// instance. The page computes the same over its own first 64 blocks, so the
// two builds are shown to give the same bits for these signals. One more
// signal is there for that check: `mixed_samples`, Next drawn from positive,
// +0.0, -0.0, negative, NaN, infinite and subnormal samples, which reaches
// the parts of the scan that the four patterns leave alone (a rise after a
// negative sample or a NaN, several rises in a chunk).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>
#include <optional>

#include "bench/bench_host.h"
#include "bench/suite.h"

namespace bench {
namespace {

constexpr int32_t kChecksumBlocks = 64;

ModuleMainFunction LibraryEntry() {
    void* handle = dlopen(SE_BENCH_MODULE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? reinterpret_cast<ModuleMainFunction>(dlsym(handle, "main")) : nullptr;
}

uint32_t Fnv1a(uint32_t hash, const float* samples, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        hash = (hash ^ bits) * 16777619u;
    }
    return hash;
}

// Next drawn from a table of sample bit patterns by a linear congruential
// generator, the same block after block; bench/web/bench.js draws the same.
void FillMixed(float* next, int32_t frames) {
    constexpr uint32_t kSamples[16] = {
        0x3f800000u, 0x3f800000u, 0x40200000u, 0x00000001u,  // 1.0, 1.0, 2.5, the least subnormal
        0x7f800000u, 0x00000000u, 0x00000000u, 0x80000000u,  // +inf, +0.0, +0.0, -0.0
        0xbf800000u, 0x80000001u, 0xff800000u, 0x7fc00000u,  // -1.0, a negative subnormal, -inf, NaN
        0xffc00001u, 0x7f800001u, 0x00000000u, 0x3f800000u,  // negative NaN, signalling NaN, +0.0, 1.0
    };
    uint32_t state = 1;
    for (int32_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        std::memcpy(next + i, &kSamples[state >> 28], sizeof(float));
    }
}

// `pattern`, or the mixed samples when none.
void LibraryBlock(benchmark::State& state, std::optional<NextPattern> pattern, int32_t frames) {
    static const ModuleMainFunction entry = LibraryEntry();
    if (entry == nullptr) {
        state.SkipWithError("no module library");
        return;
    }
    ModuleRecord* record = entry(&QuietHost);
    auto request = [record](int32_t code, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                            float opt = 0.0f) { return record->request(record, code, index, value, ptr, opt); };
    void* variables[kModulePinCount] = {};
    for (int32_t pin = 0; pin < kModulePinCount; ++pin) {
        PinDescription description{};
        request(RequestPinDescription, pin, 0, &description);
        variables[pin] = description.variable;
    }
    request(RequestSetSampleRate, 0, 0, nullptr, 48000.0f);
    request(RequestSetBlockSize, 0, frames);
    request(RequestOpen);
    request(RequestResume);
    const float length = static_cast<float>(kQueueLength);
    int32_t length_bits;
    std::memcpy(&length_bits, &length, sizeof length);
    SeEventRecord events[] = {PinChange(0, PinInput, StatusStreaming, 0),
                              PinChange(0, PinNext, StatusStreaming, 0),
                              PinChange(0, PinClear, StatusStatic, 0),
                              PinChange(0, PinQueueLength, StatusStatic, length_bits)};
    for (SeEventRecord& event : events) request(RequestAddEvent, 0, 0, &event);

    SampleBlocks blocks{};
    for (int32_t i = 0; i < frames; ++i) blocks.input[i] = static_cast<float>(i);
    if (pattern)
        FillNext(blocks.next, frames, *pattern);
    else
        FillMixed(blocks.next, frames);
    float* const addresses[kModulePinCount] = {blocks.input, blocks.next, nullptr, nullptr, blocks.output, nullptr};
    // The host writes the blocks' addresses into the pins' variables before
    // each block, as a host of the kit does.
    const auto block = [&] {
        for (int32_t pin = 0; pin < kModulePinCount; ++pin) {
            if (addresses[pin] != nullptr) std::memcpy(variables[pin], &addresses[pin], sizeof(float*));
        }
        record->block(record, 0, frames);
    };

    uint32_t checksum = 2166136261u;
    for (int32_t b = 0; b < kChecksumBlocks; ++b) {
        block();
        checksum = Fnv1a(checksum, blocks.output, frames);
    }
    for (auto _ : state) {
        block();
        benchmark::ClobberMemory();
    }
    state.counters["output_checksum"] = static_cast<double>(checksum);
    request(RequestClose);
}

const bool kRegistered = [] {
    for (int32_t frames : {128, 1024}) {
        for (NextPattern pattern : kPatterns)
            Register(LibraryBlockName(PatternName(pattern), frames), LibraryBlock,
                     std::optional<NextPattern>(pattern), frames);
        Register(LibraryBlockName("mixed_samples", frames), LibraryBlock, std::optional<NextPattern>(),
                 frames);
    }
    return true;
}();

}  // namespace
}  // namespace bench
