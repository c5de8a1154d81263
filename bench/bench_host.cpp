/*
 * Plays the host for an opened module instance, so benchmarks can time its block entry. The
 * constructor opens it, hands over the sample blocks' addresses, queues two pin changes and runs
 * one block to apply them. Callers then rewrite Next with FillNext and queue more events with
 * AddEvent.
 */
#include "bench/bench_host.h"

#include <cstring>

namespace bench {

intptr_t SE_CDECL QuietHost(ModuleRecord*, int32_t code, int32_t, int32_t, void*, float) {
    return code == HostGetPinCount ? kModulePinCount : 0;
}

BenchInstance::BenchInstance(bool literal_rule)
    : m_blocks(std::make_unique<SampleBlocks>()),
      m_module(&QuietHost),
      m_record(m_module.Record()) {
    for (int32_t i = 0; i < kBlockFrames; ++i) {
        m_blocks->input[i] = static_cast<float>(i);
        m_blocks->next[i] = 0.0f;
        m_blocks->output[i] = 0.0f;
    }
    m_record->request(m_record, RequestOpen, 0, 0, nullptr, 0.0f);
    m_module.m_input = m_blocks->input;
    m_module.m_next = m_blocks->next;
    m_module.m_output = m_blocks->output;
    AddEvent(PinChange(0, PinInput, StatusStreaming, 0));
    const float length = static_cast<float>(kQueueLength);
    int32_t length_bits;
    static_assert(sizeof length_bits == sizeof length);
    // The event's value field is an integer, so the float travels as its bits: 8.0f goes as
    // 0x41000000, not 8.
    std::memcpy(&length_bits, &length, sizeof length);
    AddEvent(PinChange(0, PinQueueLength, StatusStatic, length_bits));
    Block();  // handles both changes and makes the slot buffer
    // Comes after that block, because handling the Input status change sets the block routine and
    // would replace this one.
    if (literal_rule) m_module.InstallLiteralRule();
}

void FillNext(float* next, int32_t frames, NextPattern pattern) {
    for (int32_t i = 0; i < frames; ++i) {
        switch (pattern) {
            case NextPattern::SteadyPositive:
                next[i] = 1.0f;
                break;
            case NextPattern::SteadyZero:
                next[i] = 0.0f;
                break;
            case NextPattern::EdgeEvery64:
                // Frame 1023 is low (1023 % 64 = 63), so when a 1024-frame block repeats, frame 0
                // rises again: 16 edges per block.
                next[i] = i % 64 < 32 ? 1.0f : 0.0f;
                break;
            case NextPattern::EdgeEvery2:
                next[i] = i % 2 == 0 ? 1.0f : 0.0f;
                break;
        }
    }
}

void BenchInstance::AddEvent(const SeEventRecord& record) {
    m_record->request(m_record, RequestAddEvent, 0, 0, const_cast<SeEventRecord*>(&record), 0.0f);
}

}  // namespace bench
