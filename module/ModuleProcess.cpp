// The per-frame rule over one run of frames: a step on each rising edge of
// Next, the front value on Output on every frame. The scan of Next and the
// filling of Output are in RisingEdgeScan.h.
#include "module/Module.h"
#include "module/RisingEdgeScan.h"

void Module::ProcessStreaming(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    const float* input = m_input + bufferOffset;
    const float* next = m_next + bufferOffset;
    float* output = m_output + bufferOffset;
    float front = m_output_value;
    float prev_next = m_prev_next;

    const bool in_range = m_slots != nullptr && m_write >= 0 && m_write < m_length && m_read >= 0 &&
                          m_read < m_length;
    if (in_range) {
        // The ring in locals, and the wrap as a compare instead of `%`: the
        // effects of StepQueue without its division.
        float* const slots = m_slots;
        const int32_t length = m_length;
        int32_t write = m_write;
        int32_t read = m_read;
        bool stepped = false;
        ScanFrames<NativeScan>(next, output, sampleFrames, prev_next, front,
                               [&](int32_t frame, float& shown) {
                                   slots[write] = input[frame];
                                   if (++write == length) write = 0;
                                   shown = slots[read];
                                   if (++read == length) read = 0;
                                   stepped = true;
                               });
        if (stepped) {
            m_write = write;
            m_read = read;
            m_output_value = front;
            // Once for all the run's steps: it only drops a flag, which
            // nothing looks at during a run.
            ForgetKeptLoad();
        }
    } else {
        // No buffer yet: StepQueue makes it on the first step.
        ScanFrames<NativeScan>(next, output, sampleFrames, prev_next, front,
                               [this, input](int32_t frame, float& shown) {
                                   StepQueue(input[frame]);
                                   shown = m_output_value;
                               });
    }
    m_prev_next = prev_next;
}
