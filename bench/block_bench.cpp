// Block processing through the record's block entry, 1024-frame blocks: the
// module's scan and the literal per-frame rule on the same Next patterns,
// the memcpy floor, a block with 64 pin-change events, and the life of
// 10,000 instances.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_host.h"
#include "bench/suite.h"
#include "module/RisingEdgeScan.h"

namespace bench {
namespace {

// The least any block routine must do: read the Next block, write Output.
void Floor(benchmark::State& state) {
    const auto owned = std::make_unique<SampleBlocks>();
    SampleBlocks& blocks = *owned;
    std::memset(&blocks, 0, sizeof blocks);
    for (auto _ : state) {
        benchmark::DoNotOptimize(blocks.next);
        std::memcpy(blocks.output, blocks.next, sizeof blocks.output);
        benchmark::ClobberMemory();
    }
}

// The module's own Output stores without the scan: how much of the fastest
// case is the writing alone.
void OutputStoresOnly(benchmark::State& state) {
    const auto owned = std::make_unique<SampleBlocks>();
    SampleBlocks& blocks = *owned;
    const float front = 0.5f;
    for (auto _ : state) {
        for (int32_t i = 0; i < kBlockFrames; i += NativeScan::kChunkFrames)
            NativeScan::FillChunk(blocks.output + i, front);
        benchmark::ClobberMemory();
    }
}

// One block per iteration; the first block before timing puts the memory of
// the last Next sample where the pattern leaves it, so that a steady pattern
// has no edge at all.
void BlockProcessing(benchmark::State& state, NextPattern pattern, bool literal_rule) {
    BenchInstance bench(literal_rule);
    FillNext(bench.Blocks().next, kBlockFrames, pattern);
    bench.Block();
    for (auto _ : state) {
        bench.Block();
        benchmark::ClobberMemory();
    }
}

// The host sends 64 pin changes for the block, then asks for it: every 16
// frames the Input pin turns idle or streaming again, so that the Output
// status is sent and the block routine changes at each; clock edges on Next
// every 64 frames.
void BlockWith64PinChanges(benchmark::State& state) {
    BenchInstance bench(false);
    FillNext(bench.Blocks().next, kBlockFrames, NextPattern::EdgeEvery64);
    bench.Block();
    int32_t status = StatusStreaming;
    for (auto _ : state) {
        const uint32_t clock = bench.Instance().SampleClock();
        for (uint32_t k = 0; k < 64; ++k) {
            status = status == StatusStreaming ? StatusIdle : StatusStreaming;
            bench.AddEvent(PinChange(clock + 16 * k, PinInput, status, 0));
        }
        bench.Block();
        benchmark::ClobberMemory();
    }
}

// `main`'s construction, RequestOpen and RequestClose (which destroys the
// instance) for 10,000 instances alive at the same time.
void TenThousandInstances(benchmark::State& state) {
    std::vector<ModuleRecord*> records(10000);
    for (auto _ : state) {
        for (ModuleRecord*& record : records) record = (new Module(&QuietHost))->Record();
        for (ModuleRecord* record : records)
            record->request(record, RequestOpen, 0, 0, nullptr, 0.0f);
        for (ModuleRecord* record : records)
            record->request(record, RequestClose, 0, 0, nullptr, 0.0f);
        benchmark::ClobberMemory();
    }
}

const bool kRegistered = [] {
    Register(kFloor, Floor);
    Register(kOutputStores, OutputStoresOnly);
    for (NextPattern pattern : kPatterns) {
        Register(BlockName(pattern, Routine::Module), BlockProcessing, pattern, false);
        Register(BlockName(pattern, Routine::LiteralRule), BlockProcessing, pattern, true);
    }
    Register(kBlockWithEvents, BlockWith64PinChanges);
    Register(kInstances, TenThousandInstances)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace bench
