// The per-frame rule over one run of frames: a step on each rising edge of
// Next, the front value on Output on every frame.
#include "module/Module.h"

void Module::ProcessStreaming(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    const float* input = m_input + bufferOffset;
    const float* next = m_next + bufferOffset;
    float* output = m_output + bufferOffset;
    for (int32_t i = 0; i < sampleFrames; ++i) {
        const float sample = next[i];
        // The previous Next sample counts as zero when it is +0.0, -0.0 or NaN.
        const bool prev_is_zero = !(m_prev_next < 0.0f) && !(m_prev_next > 0.0f);
        if (sample > 0.0f && prev_is_zero) StepQueue(input[i]);
        output[i] = m_output_value;
        m_prev_next = sample;
    }
}
