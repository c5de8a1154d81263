/*
 * Draws random plans and plays them on an instance while comparing each block with the rules it
 * must keep. RandomPlan takes its numbers from the context's generator: rates, clock and segments
 * with their changes first, then the input signals, whose length depends on the segments. RunPlan
 * never changes the plan and draws only the block sizes and offsets from its own generator, so one
 * plan can be played on several instances with different splits. During a run the instance's
 * sample clock gives the event times, while a separate count of produced frames gives the position
 * in the input signals.
 */
#include "Plan.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

#include "CheckCase.h"
#include "CheckContext.h"

namespace modhost::check {

namespace {

// Both the longest block and the end of the buffer range that RunPlan uses: offset plus frames
// never goes beyond it, so every pin's sample block must hold at least this many frames.
constexpr int32_t kMaxBlock = 4096;
// Output frames a block must leave alone hold this signalling NaN.
constexpr uint32_t kUntouched = 0x7FA5A5A5;
// How far around a run the untouched frames are looked at.
constexpr int32_t kGuardFrames = 256;

float FromBits(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t BitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// The powers of two lie at the edges of integer conversion: 2147483648 is one more than the
// largest int32_t, its negative is exactly the smallest, and 4294967296 is one more than the
// largest uint32_t.
const float kSpecialFloats[] = {
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    FromBits(0x7F800001),  // a signalling NaN
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::max(),
    -std::numeric_limits<float>::max(),
    std::numeric_limits<float>::min(),
    -std::numeric_limits<float>::min(),
    std::numeric_limits<float>::denorm_min(),
    -std::numeric_limits<float>::denorm_min(),
    0.0f,
    -0.0f,
    1e30f,
    -1e30f,
    2147483648.0f,
    -2147483648.0f,
    4294967296.0f,
    1e-30f,
    -1.0f,
};

// Whole numbers from -2 to 24, a quarter of them halved, so 7 may become 3.5. All results are
// multiples of 0.5, which a float holds exactly.
float OrdinaryFloat(Random& random) {
    const float whole = static_cast<float>(random.Between(-2, 24));
    return random.Percent(25) ? whole / 2 : whole;
}

// A random word hits one given bit pattern, such as infinity or -0.0, only once in 2^32 draws, so
// half of the draws come from the table instead.
float ExtremeFloat(Random& random) {
    if (random.Percent(50)) return random.Pick(std::span<const float>(kSpecialFloats));
    return FromBits(random.Word());
}

// Counts the commas and adds one: "a,b,c" gives 3 and an empty text gives 1. The result is at
// least 1, which RandomChange needs because it passes it to Below as the bound.
int32_t ChoiceCount(const sehost::PinInfo& pin) {
    if (!pin.extra_text) return 2;
    return 1 + static_cast<int32_t>(std::count(pin.extra_text->begin(), pin.extra_text->end(), ','));
}

// The extension a text pin's extra text names, or "txt".
std::string Extension(const sehost::PinInfo& pin) {
    return IsFileExtension(pin.extra_text) ? *pin.extra_text : "txt";
}

// A text for a text pin. Ordinary: a file name in the check's directory.
// Extreme: empty, at and beyond the usual 300-byte capacity, or odd
// characters; always inside a directory that does not exist, so that no
// file is ever written with such a name.
std::string RandomText(CheckContext& context, const sehost::PinInfo& pin, ValueRange range) {
    Random& random = context.Rng();
    if (range == ValueRange::Ordinary)
        return context.FileName("data-" + std::to_string(random.Below(3)) + "." + Extension(pin));
    static const char kCharacters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-_~#%&()+=,;'!";
    std::string name;
    switch (random.Below(5)) {
        // Returns at once so that the text itself is empty; going on to the end would turn it into
        // a path.
        case 0: return "";
        case 1: name.assign(299, 'n'); break;
        case 2: name.assign(300, 'n'); break;
        case 3: name.assign(1000, 'n'); break;
        default:
            // The length, 1 to 40, is drawn once before the loop. The bound leaves out the array's
            // last element, the terminating zero.
            for (uint32_t length = 1 + random.Below(40); length > 0; --length)
                name += kCharacters[random.Below(sizeof kCharacters - 1)];
            break;
    }
    return context.FileName("absent/" + name);
}

// Blocks of every size from 1 to 4096, small ones often.
int32_t BlockFrames(Random& split, int32_t left) {
    int32_t limit = kMaxBlock;
    switch (split.Below(3)) {
        case 0: limit = 32; break;
        case 1: limit = 1024; break;
        default: break;
    }
    // Needs left > 0. With 10 frames left, a draw of 700 becomes 10, so the last block of a
    // segment ends exactly at the segment's end.
    return std::min(left, split.Between(1, limit));
}

// Compares clock times across the wrap of 32 bits: later 5 and earlier 0xFFFFFFFB differ by 10, so
// 5 counts as not before. The answer holds only while the two times are less than 2^31 frames
// apart.
bool NotBefore(uint32_t later, uint32_t earlier) {
    return static_cast<int32_t>(later - earlier) >= 0;
}

}  // namespace

// Clock jumps are not counted: no block runs for the skipped frames, so neither the inputs nor the
// outputs have samples for them.
int32_t Plan::TotalFrames() const {
    int32_t total = 0;
    for (const Segment& segment : segments) total += segment.frames;
    return total;
}

// The test for an empty text is needed because all_of is true for an empty range. "txt" passes,
// while a list such as "a,b" fails on its comma. The cast matters because isalnum is undefined for
// negative char values.
bool IsFileExtension(const std::optional<std::string>& extra_text) {
    return extra_text && !extra_text->empty() && extra_text->size() <= 8 &&
           std::all_of(extra_text->begin(), extra_text->end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool IsChangeable(const sehost::PinInfo& pin) {
    return pin.direction == DirectionInput || pin.direction == DirectionParameter;
}

bool IsAudioOutput(const sehost::PinInfo& pin) {
    return pin.direction == DirectionOutput && pin.datatype == DatatypeAudio;
}

// Appends runs until exactly `frames` samples are there, cutting the last run short. Zero frames
// give an empty signal, which RunPlan takes to mean that the pin is not an audio input.
std::vector<float> RandomSignal(Random& random, int32_t frames, ValueRange range) {
    std::vector<float> signal;
    signal.reserve(static_cast<size_t>(frames));
    while (static_cast<int32_t>(signal.size()) < frames) {
        const int32_t run = random.Percent(50) ? random.Between(1, 8) : random.Between(1, 400);
        float value = 0.0f;
        if (!random.Percent(35)) {
            // The other values are multiples of 0.25 from -4 to 8, zero included, so that sums and
            // decimal texts of them can stay exact.
            value = range == ValueRange::Extreme && random.Percent(40)
                        ? ExtremeFloat(random)
                        : static_cast<float>(random.Between(-16, 32)) * 0.25f;
        }
        for (int32_t i = 0; i < run && static_cast<int32_t>(signal.size()) < frames; ++i)
            signal.push_back(value);
    }
    return signal;
}

// The delay stays 0, at the segment's start, unless the caller sets it. Each call advances the
// context's generator, so adding or moving a draw here changes everything drawn later from the
// same seed.
PlannedChange RandomChange(CheckContext& context, const sehost::PinInfo& pin, ValueRange range) {
    Random& random = context.Rng();
    PlannedChange change;
    change.pin = pin.index;
    change.status = StatusStatic;
    // Extreme changes and audio pins take a status number from 0 to 2 with equal chance. Other
    // ordinary changes stay static in 80 of 100 cases, the rest being shared equally by idle and
    // streaming.
    if (range == ValueRange::Extreme || pin.datatype == DatatypeAudio) {
        change.status = static_cast<int32_t>(random.Below(3));
    } else if (random.Percent(20)) {
        change.status = random.Percent(50) ? StatusIdle : StatusStreaming;
    }
    const bool extreme = range == ValueRange::Extreme;
    switch (pin.datatype) {
        case DatatypeFloat:
            // The value word carries the float's bits, not a converted number: 1.0f is sent as
            // 0x3f800000, and a NaN keeps its payload.
            change.value = std::bit_cast<int32_t>(extreme ? ExtremeFloat(random) : OrdinaryFloat(random));
            break;
        case DatatypeEnum:
            change.value = extreme ? static_cast<int32_t>(random.Word())
                                   : static_cast<int32_t>(random.Below(static_cast<uint32_t>(ChoiceCount(pin))));
            break;
        case DatatypeBool:
            change.value = extreme ? static_cast<int32_t>(random.Word()) : random.Between(0, 1);
            break;
        case DatatypeText:
            change.text = RandomText(context, pin, range);
            break;
        case DatatypeAudio:
            break;  // a status change; the samples come through the sample block
        default:
            change.value = static_cast<int32_t>(random.Word());
            break;
    }
    return change;
}

Plan RandomPlan(CheckContext& context, const sehost::HostedInstance& instance, int32_t segments,
                int32_t max_segment_frames, ValueRange range) {
    Random& random = context.Rng();
    static const float kRates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    static const int32_t kBlockSizes[] = {1, 16, 64, 256, 1024, 4096, 8192};
    Plan plan;
    plan.sample_rate = random.Percent(75) ? random.Pick(std::span<const float>(kRates))
                                          : static_cast<float>(random.Between(1000, 400000));
    plan.block_size = random.Percent(75) ? random.Pick(std::span<const int32_t>(kBlockSizes))
                                         : random.Between(1, 10000);
    // Far from the clock's wrap, which the protocol leaves open.
    plan.start_clock = random.Below(1u << 30);

    std::vector<const sehost::PinInfo*> changeable;
    for (const sehost::PinInfo& pin : instance.Pins())
        if (IsChangeable(pin)) changeable.push_back(&pin);

    for (int32_t index = 0; index < segments; ++index) {
        Segment segment;
        segment.frames = random.Between(1, max_segment_frames);
        // The first segment gets no jump, since the run has only just set the clock. A drawn jump
        // of 0 still counts as one: RunPlan then sends a resume without moving the clock.
        if (index > 0 && random.Percent(25))
            segment.resume_jump = random.Percent(50) ? random.Below(64) : random.Below(20000);
        // Kept from one change to the next, so a change that draws no new delay shares the time of
        // the one before it, or falls on the segment's start if it is the first.
        uint32_t delay = 0;
        // Up to four changes; without changeable pins the count is 0, since Below must not get a
        // bound of 0.
        for (uint32_t count = changeable.empty() ? 0 : random.Below(5); count > 0; --count) {
            PlannedChange change = RandomChange(
                context, *changeable[random.Below(static_cast<uint32_t>(changeable.size()))], range);
            // Equal time stamps often; some changes fall into later segments.
            if (!random.Percent(30)) {
                const auto frames = static_cast<uint32_t>(segment.frames);
                // With 100 frames the longer range reaches 299, two segments' worth past this
                // one's end. Delays are not sorted, so an event may be sent after another that is
                // due later.
                delay = random.Percent(75) ? random.Below(frames) : random.Below(3 * frames);
            }
            change.delay = delay;
            segment.changes.push_back(std::move(change));
        }
        plan.segments.push_back(std::move(segment));
    }

    const int32_t total = plan.TotalFrames();
    // Sized and filled by pin.index, so every index must be below the number of pins.
    plan.inputs.resize(instance.Pins().size());
    for (const sehost::PinInfo& pin : instance.Pins())
        if (pin.datatype == DatatypeAudio && pin.direction == DirectionInput)
            plan.inputs[static_cast<size_t>(pin.index)] = RandomSignal(random, total, range);
    return plan;
}

Outputs RunPlan(sehost::HostedInstance& instance, const Plan& plan, Random split,
                const PlanRunOptions& options) {
    const std::vector<sehost::PinInfo>& pins = instance.Pins();
    // Without `open`, the instance must already be open, and the run goes on from its current
    // clock instead of the plan's.
    if (options.open) {
        instance.SetSampleClock(plan.start_clock);
        instance.SetSampleRate(plan.sample_rate);
        instance.SetBlockSize(plan.block_size);
        instance.Open();
    }
    Outputs outputs(pins.size());
    for (const sehost::PinInfo& pin : pins)
        if (IsAudioOutput(pin)) outputs[static_cast<size_t>(pin.index)].reserve(static_cast<size_t>(plan.TotalFrames()));

    std::vector<uint32_t> due;  // times of the events sent and not yet handled
    size_t produced = 0;
    for (const Segment& segment : plan.segments) {
        if (segment.resume_jump) {
            instance.SetSampleClock(instance.SampleClock() + *segment.resume_jump);
            instance.Resume();
            // Moves overdue times up to the new clock: with the clock going from 1000 to 1100, an
            // event for 1050 is then expected in the next block. Left at 1050, it would lie before
            // every later block and never leave the list.
            for (uint32_t& time : due)
                if (!NotBefore(time, instance.SampleClock())) time = instance.SampleClock();
        }
        for (const PlannedChange& change : segment.changes) {
            const uint32_t time = instance.SampleClock() + change.delay;
            if (change.text)
                instance.SetText(change.pin, *change.text, time, change.value, change.status);
            else
                instance.SendPinChange(change.pin, change.status, change.value, time);
            due.push_back(time);
        }

        for (int32_t left = segment.frames; left > 0;) {
            const int32_t frames = BlockFrames(split, left);
            // A block of 4096 frames leaves a bound of 1 and so offset 0; shorter blocks may start
            // anywhere that keeps them within kMaxBlock.
            const int32_t offset = static_cast<int32_t>(split.Below(static_cast<uint32_t>(kMaxBlock - frames + 1)));
            // The guard range is clipped to the buffer: offset 100 with 50 frames gives 0 to 406.
            const int32_t guard_begin = std::max(0, offset - kGuardFrames);
            const int32_t guard_end = std::min(kMaxBlock, offset + frames + kGuardFrames);
            for (const sehost::PinInfo& pin : pins) {
                std::span<float> samples = instance.Samples(pin.index);
                const std::vector<float>& input = plan.inputs[static_cast<size_t>(pin.index)];
                if (!input.empty()) {
                    // The signal must cover all frames of the plan; a caller that appends segments
                    // has to lengthen the inputs too.
                    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(produced), frames,
                                samples.begin() + offset);
                } else if (IsAudioOutput(pin)) {
                    // The block's own frames are filled as well, so a frame the module leaves
                    // unwritten shows up in the outputs with this pattern.
                    std::fill(samples.begin() + guard_begin, samples.begin() + guard_end,
                              FromBits(kUntouched));
                }
            }

            // Read before the block runs, because the events it handles are measured from its
            // first frame.
            const uint32_t start = instance.SampleClock();
            if (!instance.RunBlock(offset, frames)) Fail("the host could not run a block (internal)");

            for (const sehost::PinInfo& pin : pins) {
                std::span<float> samples = instance.Samples(pin.index);
                const std::vector<float>& input = plan.inputs[static_cast<size_t>(pin.index)];
                if (!input.empty()) {
                    // Compares bits, since NaN is unequal to itself and 0.0f equals -0.0f as
                    // floats.
                    if (!std::equal(samples.begin() + offset, samples.begin() + offset + frames,
                                    input.begin() + static_cast<std::ptrdiff_t>(produced),
                                    [](float a, float b) { return BitsOf(a) == BitsOf(b); })) {
                        Fail("a block of " + std::to_string(frames) + " frames changed the samples of input pin " +
                             std::to_string(pin.index));
                    }
                    continue;
                }
                if (!IsAudioOutput(pin)) continue;
                for (int32_t frame = guard_begin; frame < guard_end; ++frame) {
                    const bool inside = frame >= offset && frame < offset + frames;
                    if (!inside && BitsOf(samples[static_cast<size_t>(frame)]) != kUntouched) {
                        Fail("a block of " + std::to_string(frames) + " frames at offset " +
                             std::to_string(offset) + " wrote output pin " + std::to_string(pin.index) +
                             " at offset " + std::to_string(frame) + ", outside its frames");
                    }
                }
                std::vector<float>& output = outputs[static_cast<size_t>(pin.index)];
                output.insert(output.end(), samples.begin() + offset, samples.begin() + offset + frames);
            }
            // For a block of 64 frames from clock 1000, an event at 1063 is removed and one at
            // 1064 stays. The unsigned difference also covers a wrap of the clock.
            std::erase_if(due, [start, frames](uint32_t time) {
                return time - start < static_cast<uint32_t>(frames);
            });
            if (options.check_idle) {
                const int32_t idle = instance.IsIdle();
                if (idle != (due.empty() ? 1 : 0)) {
                    Fail("after the block ending at clock " + std::to_string(instance.SampleClock()) +
                         ", RequestIsIdle answered " + std::to_string(idle) + " with " +
                         std::to_string(due.size()) + " events still due");
                }
            }
            // Advances by processed frames only, so the input continues without a gap after a
            // clock jump.
            produced += static_cast<size_t>(frames);
            left -= frames;
        }
    }
    return outputs;
}

// The bits are printed beside the number because %g shows six digits: 0x3f800000 and 0x3f800001
// both read as 1.
std::string DescribeDifference(size_t frame, float seen, float expected) {
    char text[160];
    std::snprintf(text, sizeof text, "frame %zu: %g (0x%08x) instead of %g (0x%08x)", frame,
                  static_cast<double>(seen), static_cast<unsigned>(BitsOf(seen)),
                  static_cast<double>(expected), static_cast<unsigned>(BitsOf(expected)));
    return text;
}

}  // namespace modhost::check
