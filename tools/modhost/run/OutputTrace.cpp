/*
 * Follows the output channels of a run block by block. The constructor picks them and remembers
 * their positions; Consume then folds each sample into its channel's digest and notes a value only
 * where it changes. The last bits seen are kept between calls, so a value held across a block
 * border is not counted twice.
 */
#include "OutputTrace.h"

#include <bit>

namespace modhost {

namespace {
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;
}  // namespace

OutputTrace::OutputTrace(const std::vector<AudioChannel>& channels, size_t keep) : m_keep(keep) {
    for (size_t c = 0; c < channels.size(); ++c) {
        if (!channels[c].output) continue;
        Trace trace;
        trace.name = channels[c].name;
        trace.channel = c;
        trace.digest = kFnvOffset;
        m_traces.push_back(trace);
    }
    m_last_bits.resize(m_traces.size());
}

void OutputTrace::Consume(uint64_t, std::span<const std::span<const float>> channels) {
    for (size_t t = 0; t < m_traces.size(); ++t) {
        Trace& trace = m_traces[t];
        for (const float sample : channels[trace.channel]) {
            // Bit patterns, not values: -0.0 differs from 0.0, a NaN from itself not.
            const auto bits = std::bit_cast<uint32_t>(sample);
            for (int byte = 0; byte < 4; ++byte) {
                // Takes the four bytes lowest first by shifting, so the machine's byte order does
                // not affect the digest.
                trace.digest = (trace.digest ^ ((bits >> (8 * byte)) & 0xffu)) * kFnvPrime;
            }
            // The count guards the first sample, as m_last_bits starts at zero and would swallow a
            // leading 0.0.
            if (trace.value_count > 0 && bits == m_last_bits[t]) continue;
            m_last_bits[t] = bits;
            if (trace.values.size() < m_keep) trace.values.push_back(sample);
            ++trace.value_count;
        }
    }
}

}  // namespace modhost
