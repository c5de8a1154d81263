// The status of a module's output and its request to sleep, by the rule
// the kit's modules share:
// - at every pin change the output's status goes to the host: streaming
//   while an input streams, static otherwise;
// - a static output starts a countdown of one block (BlockSize() frames);
//   each run of the module's static block routine counts its frames down,
//   stopping at the bottom of the range instead of wrapping;
// - once the countdown is at or below 0, every run that ends with no event
//   queued asks the host to let the module sleep, again and again until a
//   pin change starts the countdown anew: a host that was busy or held back
//   by an event finds the request standing at the next block.
#pragma once

#include <cstdint>

#include "se_sdk/SEModule_base.h"

namespace se {

class OutputSleep {
public:
    // At a pin change: sends the status of pin `output` at the module's
    // clock (nothing when the host did not count that pin), and when it is
    // static starts the countdown. Answers true when static: the module then
    // installs its static routine, else its streaming one.
    bool Report(SEModule_base& module, int32_t output, bool input_streams);

    // At the end of each run of the static routine, of `frames` frames.
    void CountDown(SEModule_base& module, int32_t frames);

    // Frames left before sleep may be asked; for tests, which also set it.
    int32_t Countdown() const { return m_countdown; }
    void SetCountdown(int32_t frames) { m_countdown = frames; }

private:
    int32_t m_countdown = 0;
};

// Whether a pin from `first` to `last` streams, of those the host counted;
// looked at in index order, up to the first that does.
bool AnyStreams(SEModule_base& module, int32_t first, int32_t last);

}  // namespace se
