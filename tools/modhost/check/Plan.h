// A plan of a run of one instance: the pin changes, resumes and input samples
// of a stretch of time, fixed in advance so that the same run can be given
// to another instance exactly, with its frames split into other blocks.
//
// While it runs, every block call is checked: the Output frames outside the
// block's run stay as they were, and (when asked) the idle answer matches
// the events still due.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Random.h"
#include "host/HostedInstance.h"

namespace modhost::check {

class CheckContext;

struct PlannedChange {
    uint32_t delay = 0;  // frames after the start of its segment; may lie in a later segment
    int32_t pin = 0;
    int32_t status = StatusStatic;
    int32_t value = 0;  // the event's value word
    std::optional<std::string> text;  // text pins: the host's text from then on
};

struct Segment {
    int32_t frames = 0;
    // Before the segment: the host's clock jumps on by this many frames and
    // RequestResume is sent, so that events already due become stale.
    std::optional<uint32_t> resume_jump;
    std::vector<PlannedChange> changes;  // sent at the segment's start
};

struct Plan {
    float sample_rate = 44100.0f;
    int32_t block_size = 1024;
    uint32_t start_clock = 0;
    std::vector<Segment> segments;
    // The samples of each audio input over all frames, by pin index; empty
    // for the other pins.
    std::vector<std::vector<float>> inputs;

    int32_t TotalFrames() const;
};

// Which values a planned change and an input sample take.
enum class ValueRange {
    Ordinary,  // values a patch would use
    Extreme,   // any bit pattern, NaN, infinities, the largest and smallest numbers
};

// A random plan for the instance's pins: `segments` stretches of up to
// `max_segment_frames` frames, with changes of the input and parameter pins
// (equal time stamps among them), resumes, and input signals.
Plan RandomPlan(CheckContext& context, const sehost::HostedInstance& instance, int32_t segments,
                int32_t max_segment_frames, ValueRange range);

// A random change of `pin` with a value of its datatype.
PlannedChange RandomChange(CheckContext& context, const sehost::PinInfo& pin, ValueRange range);

// Input samples: runs of equal values, zeros among them, so that a trigger
// input sees rising edges.
std::vector<float> RandomSignal(Random& random, int32_t frames, ValueRange range);

struct PlanRunOptions {
    bool open = true;            // set the clock, rate and block size, then open
    bool check_idle = false;     // ask RequestIsIdle after every block
};

// The Output samples of a run, by pin index (empty for pins that are not
// audio outputs), one per frame of the plan.
using Outputs = std::vector<std::vector<float>>;

// Runs `plan` on `instance`, with blocks of 1 to 4096 frames at random
// offsets drawn from `split`. Fails the check when a block breaks a rule.
Outputs RunPlan(sehost::HostedInstance& instance, const Plan& plan, Random split,
                const PlanRunOptions& options = {});

// A text pin's extra text that is a file extension, eg: "txt" (1 to 8
// letters or digits): the pin names a data file.
bool IsFileExtension(const std::optional<std::string>& extra_text);

// The pins a host changes with events: inputs and parameters.
bool IsChangeable(const sehost::PinInfo& pin);
bool IsAudioOutput(const sehost::PinInfo& pin);

// For reports, eg: "frame 130: 0x3f800000 (1) instead of 0x00000000 (0)".
std::string DescribeDifference(size_t frame, float seen, float expected);

}  // namespace modhost::check
