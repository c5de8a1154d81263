// The host side of the benchmarks: a callback that answers what an instance
// asks for and records nothing (a recording host would measure its own log),
// and an opened instance whose pins read and write blocks owned here.
#pragma once

#include <cstdint>
#include <memory>

#include "bench/suite.h"
#include "tests/support/LiteralRule.h"
#include "module/Module.h"

namespace bench {

inline constexpr int32_t kBlockFrames = 1024;
inline constexpr int32_t kQueueLength = 8;

// Answers the pin count and a sample clock of 0; every other request is
// taken and ignored. [any thread; holds no state]
intptr_t SE_CDECL QuietHost(ModuleRecord* record, int32_t code, int32_t index, int32_t value,
                            void* ptr, float opt);

// The module with the literal per-frame rule installed as its block routine,
// so that the baseline runs through the same block entry as the module.
class LiteralRuleModule : public Module {
public:
    using Module::Module;

    void ProcessLiteral(int32_t bufferOffset, int32_t sampleFrames) {
        ApplyLiteralRule(*this, m_input + bufferOffset, m_next + bufferOffset,
                         m_output + bufferOffset, sampleFrames);
    }
    void InstallLiteralRule() { SetProcess(SE_ROUTINE(LiteralRuleModule::ProcessLiteral)); }
};

// The three sample blocks, on cache-line boundaries as a host would place them.
struct SampleBlocks {
    alignas(64) float input[kBlockFrames];
    alignas(64) float next[kBlockFrames];
    alignas(64) float output[kBlockFrames];
};

// An opened instance with a queue of kQueueLength slots and a streaming
// Input, so that block processing makes no host request; its blocks start
// with Input i on frame i and Next at 0.
class BenchInstance {
public:
    explicit BenchInstance(bool literal_rule);

    void AddEvent(const SeEventRecord& record);
    // One block through the record's block entry, as the host calls it.
    void Block(int32_t frames = kBlockFrames) { m_record->block(m_record, 0, frames); }

    LiteralRuleModule& Instance() { return m_module; }
    SampleBlocks& Blocks() { return *m_blocks; }

private:
    std::unique_ptr<SampleBlocks> m_blocks;
    LiteralRuleModule m_module;
    ModuleRecord* m_record;
};

// Next as `pattern` over `frames` samples: steady at 1.0 or at 0.0, a clock
// 32 frames high and 32 low, or 1.0 and 0.0 alternating.
void FillNext(float* next, int32_t frames, NextPattern pattern);

inline SeEventRecord PinChange(uint32_t time, int32_t pin, int32_t status, int32_t value) {
    return SeEventRecord{time, EventPinChange, status, value, pin};
}

}  // namespace bench
