/*
 * Report's answer picks the module's block routine, and the static routine it leads to feeds
 * CountDown. With a block size of 64, two runs of 32 frames bring the count to 0, and the second
 * already asks for sleep if the queue is empty.
 */
#include "se_sdk/OutputSleep.h"

#include <limits>

namespace se {

bool OutputSleep::Report(SEModule_base& module, int32_t output, bool input_streams) {
    const int32_t status = input_streams ? StatusStreaming : StatusStatic;
    if (output >= 0 && output < module.PinCount())
        module.Pin(output)->SendStatus(module.SampleClock(), status);
    if (input_streams) return false;
    m_countdown = module.BlockSize();
    return true;
}

void OutputSleep::CountDown(SEModule_base& module, int32_t frames) {
    // Subtracted in 64 bits: near the bottom of the 32-bit range the same step would overflow
    // before it could be clamped.
    const int64_t left = static_cast<int64_t>(m_countdown) - frames;
    m_countdown = left < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                              : static_cast<int32_t>(left);
    if (m_countdown <= 0 && module.IsIdle()) module.CallHost(HostSleep);
}

bool AnyStreams(SEModule_base& module, int32_t first, int32_t last) {
    for (int32_t index = first; index <= last && index < module.PinCount(); ++index) {
        if (module.Pin(index)->Streams()) return true;
    }
    return false;
}

}  // namespace se
