// The per-frame rule written literally, frame by frame, with `%` for the
// wrap: the reference that the fast scan is compared with, bit for bit, by
// the unit tests, and the baseline it is measured against by the benchmarks.
#pragma once

#include <cstdint>

// Applies the rule to `frames` frames of the sample blocks. `Queue` holds the
// queue's members under the module's names (the module itself, or a copy of
// its state); `m_slots` must hold `m_length` slots.
template <class Queue>
void ApplyLiteralRule(Queue& q, const float* input, const float* next, float* output,
                      int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        const float sample = next[i];
        const bool prev_counts_as_zero = !(q.m_prev_next < 0.0f) && !(q.m_prev_next > 0.0f);
        if (sample > 0.0f && prev_counts_as_zero) {
            q.m_slots[q.m_write] = input[i];
            q.m_write = (q.m_write + 1) % q.m_length;
            q.m_output_value = q.m_slots[q.m_read];
            q.m_read = (q.m_read + 1) % q.m_length;
        }
        output[i] = q.m_output_value;
        q.m_prev_next = sample;
    }
}
