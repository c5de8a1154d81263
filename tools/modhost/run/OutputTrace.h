// What the summary tells about each audio output of a run: its values in the
// order they appeared (a value held over many frames counts once) and a
// digest of every sample's bits, so two runs can be compared at a glance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ScenarioRunner.h"

namespace modhost {

class OutputTrace final : public BlockSink {
public:
    struct Trace {
        std::string name;
        size_t channel = 0;         // position among the run's channels
        std::vector<float> values;  // the first `keep` values, in order
        uint64_t value_count = 0;   // all values, also those not kept
        uint64_t digest = 0;        // FNV-1a over the samples' bit patterns
    };

    // Traces the output channels among `channels`, keeping up to `keep` values each.
    OutputTrace(const std::vector<AudioChannel>& channels, size_t keep);

    void Consume(uint64_t first_frame, std::span<const std::span<const float>> channels) override;

    const std::vector<Trace>& Traces() const { return m_traces; }

private:
    std::vector<Trace> m_traces;
    std::vector<uint32_t> m_last_bits;
    size_t m_keep;
};

}  // namespace modhost
