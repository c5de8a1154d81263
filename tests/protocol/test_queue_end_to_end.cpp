// The queue as a host sees it through the built library: which Input value
// lands on Output, at which frame, after Next pulses, resizes and clears,
// with every sample compared as its bit pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>

#include "ModuleUnderTest.h"

namespace protocol_test {
namespace {


// Input and Next over a stretch of frames, numbered from the instance's
// open at clock 0, so that a frame number is also an event time.
struct Signals {
    explicit Signals(size_t frames) : input(frames, SampleWord{0}), next(frames, SampleWord{0}) {
        // A distinct value on every frame shows which frame a step sampled.
        for (size_t frame = 0; frame < frames; ++frame) {
            input[frame] = WordOf(1.0f + static_cast<float>(frame));
        }
    }
    // Next rises to 1.0 at each of `frames` and falls back to 0.0 after
    // `width` frames.
    void Pulse(const std::vector<size_t>& frames, size_t width = 3) {
        for (const size_t start : frames) {
            for (size_t frame = start; frame < start + width; ++frame) next[frame] = WordOf(1.0f);
        }
    }
    Words input;
    Words next;
};

// Runs the signals from frame 0 on as consecutive blocks of the given
// lengths, each at offset 0, and answers the Output of all their frames.
Words RunBlocks(sehost::HostedInstance& instance, const Signals& signals,
                const std::vector<size_t>& block_lengths) {
    Words output;
    size_t from = 0;
    for (const size_t count : block_lengths) {
        for (size_t i = 0; i < count; ++i) {
            SetSample(instance.Samples(kInput), i, signals.input[from + i]);
            SetSample(instance.Samples(kNext), i, signals.next[from + i]);
        }
        if (!instance.RunBlock(0, static_cast<int32_t>(count))) {
            ADD_FAILURE() << "the host refused a block of " << count << " frames";
            return output;
        }
        for (size_t i = 0; i < count; ++i) output.push_back(SampleAt(instance.Samples(kOutput), i));
        from += count;
    }
    return output;
}

// What a queue of delay `delay`, empty at frame `from`, shows over frames
// [from, to) when it steps at `steps` (ascending, within the range): 0.0
// until step k >= delay, from whose frame on it shows the Input of step
// k - delay.
void FillDelayed(Words& expected, const Signals& signals, const std::vector<size_t>& steps,
                 size_t delay, size_t from, size_t to) {
    SampleWord shown{0};
    size_t taken = 0;
    for (size_t frame = from; frame < to; ++frame) {
        if (taken < steps.size() && steps[taken] == frame) {
            if (taken >= delay) shown = signals.input[steps[taken - delay]];
            ++taken;
        }
        expected[frame] = shown;
    }
}

Words Delayed(const Signals& signals, const std::vector<size_t>& steps, size_t delay) {
    Words expected(signals.input.size(), SampleWord{0});
    FillDelayed(expected, signals, steps, delay, 0, expected.size());
    return expected;
}

// ---- Delay ---------------------------------------------------------------

struct DelayCase {
    const char* name;
    float queue_length;  // the parameter as the host sends it
    size_t delay;        // steps from a value's step to its showing on Output
};

void PrintTo(const DelayCase& c, std::ostream* out) {
    *out << c.name;
}

class QueueDelay : public InstanceTest, public ::testing::WithParamInterface<DelayCase> {};

// A value written by a step shows on Output from the frame of the step
// length - 1 steps later and is held there until the following step, also
// across blocks; the length is the parameter truncated, at least 1.
TEST_P(QueueDelay, OutputShowsTheInputOfLengthMinusOneStepsBefore) {
    OpenAt(0);
    instance->SetFloat(kQueueLength, GetParam().queue_length, 0);
    Signals signals(128);
    const std::vector<size_t> steps{5, 16, 27, 38, 49, 60, 73, 84, 95, 106, 117};
    signals.Pulse(steps);
    // Held over the end of the first block: still one step.
    signals.Pulse({60}, 8);

    EXPECT_EQ(RunBlocks(*instance, signals, {64, 64}), Delayed(signals, steps, GetParam().delay));
}

INSTANTIATE_TEST_SUITE_P(QueueEndToEnd, QueueDelay,
                         ::testing::Values(DelayCase{"Length1", 1.0f, 0},
                                           DelayCase{"Length2", 2.0f, 1},
                                           DelayCase{"Length4", 4.0f, 3},
                                           DelayCase{"Length3_9IsThree", 3.9f, 2},
                                           DelayCase{"Length0_5IsOne", 0.5f, 0},
                                           DelayCase{"NegativeLengthIsOne", -4.0f, 0}),
                         CaseName());

// ---- Trigger ---------------------------------------------------------------


const TriggerCase kTriggerCases[] = {
    {"RiseHoldFall", {WordOf(0), WordOf(0.5f), WordOf(0.5f), WordOf(0)}, {1}},
    {"RiseFallRise", {WordOf(0), WordOf(0.5f), WordOf(0), WordOf(0.5f)}, {1, 3}},
    {"PositiveToPositive", {WordOf(0), WordOf(0.3f), WordOf(0.7f)}, {1}},
    {"PositiveAtOnce", {WordOf(0.5f)}, {0}},
    {"FromNegative", {WordOf(-1), WordOf(1)}, {}},
    {"NegativeThenZeroThenPositive", {WordOf(-1), WordOf(0), WordOf(1)}, {2}},
    {"FromNegativeZero", {WordOf(1), kNegativeZero, WordOf(1)}, {0, 2}},
    {"FromSignallingNaN", {WordOf(1), kSignallingNaN, WordOf(1)}, {0, 2}},
    {"FromNegativeQuietNaN", {WordOf(1), SampleWord{0xFFC00000u}, WordOf(1)}, {0, 2}},
    {"NaNItselfNeverSteps", {kQuietNaNWithPayload, kSignallingNaN}, {}},
    {"SmallestSubnormalSteps", {WordOf(0), kSmallestSubnormal}, {1}},
    {"PositiveSubnormalBlocks", {kSmallestSubnormal, WordOf(1)}, {0}},
    {"NegativeSubnormalBlocks", {kNegativeSmallestSubnormal, WordOf(1)}, {}},
    {"InfinitySteps", {WordOf(0), kInfinity}, {1}},
};

// Where the pattern starts in a block of 80 frames: in a run's first 32
// frames, across the 32nd, and in the frames after the last whole 32.
const size_t kPatternStarts[] = {0, 29, 66};

class Trigger : public InstanceTest,
                public ::testing::WithParamInterface<std::tuple<TriggerCase, size_t>> {};

// A step happens exactly where Next becomes positive after a sample that
// counts as zero (+0.0, -0.0, a NaN), wherever the frames lie in a block; a
// queue of length 1 shows each step's own Input from its frame on.
TEST_P(Trigger, StepsWhereNextRisesFromZero) {
    const auto& [c, start] = GetParam();
    OpenAt(0);
    instance->SetFloat(kQueueLength, 1.0f, 0);
    Signals signals(80);
    for (size_t frame = start; frame < signals.next.size(); ++frame) {
        signals.next[frame] = c.next[std::min(frame - start, c.next.size() - 1)];
    }
    std::vector<size_t> steps;
    for (const size_t step : c.steps) steps.push_back(start + step);
    EXPECT_EQ(RunBlocks(*instance, signals, {80}), Delayed(signals, steps, 0));
}

INSTANTIATE_TEST_SUITE_P(QueueEndToEnd, Trigger,
                         ::testing::Combine(::testing::ValuesIn(kTriggerCases),
                                            ::testing::ValuesIn(kPatternStarts)),
                         [](const ::testing::TestParamInfo<Trigger::ParamType>& tested) {
                             return std::string(std::get<0>(tested.param).name) + "At" +
                                    std::to_string(std::get<1>(tested.param));
                         });

// ---- Trigger memory across blocks and runs ------------------------------------

enum class Split { BlockEnd, QueueLengthEvent, ClearNoEvent, MessageEvent };

struct SplitCase {
    const char* name;
    Split split;
    float next_before;  // Next on the frame before the split
    bool steps_at_split;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.name;
}

class TriggerMemory : public InstanceTest, public ::testing::WithParamInterface<SplitCase> {};

// The Next sample of the last frame processed decides the next frame's
// step, also when that frame starts the next block, or the run after an
// event in the middle of a block.
TEST_P(TriggerMemory, CarriesOverTheSplit) {
    const SplitCase& c = GetParam();
    constexpr size_t kSplit = 16;
    OpenAt(0);
    instance->SetFloat(kQueueLength, 1.0f, 0);
    Signals signals(32);
    // A step at frame 2, Next positive until the frame before the split,
    // which has `next_before`, and positive again from the split on.
    for (size_t frame = 2; frame < kSplit - 1; ++frame) signals.next[frame] = WordOf(1.0f);
    signals.next[kSplit - 1] = WordOf(c.next_before);
    for (size_t frame = kSplit; frame < 32; ++frame) signals.next[frame] = WordOf(0.5f);
    switch (c.split) {
        case Split::BlockEnd: break;
        case Split::QueueLengthEvent: instance->SetFloat(kQueueLength, 1.0f, kSplit); break;
        case Split::ClearNoEvent: instance->SetChoice(kClear, 0, kSplit); break;
        case Split::MessageEvent: instance->SendMessage(kSplit, 1, 2); break;
    }
    const std::vector<size_t> blocks =
        c.split == Split::BlockEnd ? std::vector<size_t>{kSplit, 32 - kSplit}
                                   : std::vector<size_t>{32};
    const Words output = RunBlocks(*instance, signals, blocks);
    std::vector<size_t> steps{2};
    if (c.steps_at_split) steps.push_back(kSplit);
    EXPECT_EQ(output, Delayed(signals, steps, 0));
}

INSTANTIATE_TEST_SUITE_P(
    QueueEndToEnd, TriggerMemory,
    ::testing::Values(SplitCase{"BlockEndAfterZero", Split::BlockEnd, 0.0f, true},
                      SplitCase{"BlockEndAfterPositive", Split::BlockEnd, 0.25f, false},
                      SplitCase{"QueueLengthEventAfterZero", Split::QueueLengthEvent, 0.0f, true},
                      SplitCase{"QueueLengthEventAfterPositive", Split::QueueLengthEvent, 0.25f,
                                false},
                      SplitCase{"ClearNoEventAfterZero", Split::ClearNoEvent, 0.0f, true},
                      SplitCase{"MessageEventAfterPositive", Split::MessageEvent, 0.25f, false}),
    CaseName());

// ---- Resize --------------------------------------------------------------------

struct ResizeCase {
    const char* name;
    bool clear_first;                   // a Clear "Yes" before any length
    std::optional<float> first_length;  // none: the resize is the first
    std::vector<float> before;  // inputs of the steps before the resize
    float new_length;
    std::vector<float> after;     // inputs of the steps after it
    std::vector<float> expected;  // Output at each of those steps
};

void PrintTo(const ResizeCase& c, std::ostream* out) {
    *out << c.name;
}

class Resize : public InstanceTest, public ::testing::WithParamInterface<ResizeCase> {};

// A resize keeps the slots that both lengths have, in place, and the
// indices where they still fit: the steps after it show the delay and the
// kept values that this leaves, while Output holds the old front value
// until the first of them.
TEST_P(Resize, StepsAfterShowTheKeptSlots) {
    const ResizeCase& c = GetParam();
    OpenAt(0);
    if (c.clear_first) instance->SetChoice(kClear, 1, 0);
    if (c.first_length) instance->SetFloat(kQueueLength, *c.first_length, 0);
    SampleWord front{0};
    for (const float input : c.before) front = StepWith(*instance, WordOf(input));

    instance->SetFloat(kQueueLength, c.new_length, instance->SampleClock());
    instance->Samples(kNext)[0] = 0.0f;
    instance->Samples(kNext)[1] = 0.0f;
    ASSERT_TRUE(instance->RunBlock(0, 2));
    EXPECT_EQ(SampleAt(instance->Samples(kOutput), 0), front);
    EXPECT_EQ(SampleAt(instance->Samples(kOutput), 1), front);

    Words shown;
    Words expected;
    for (const float input : c.after) shown.push_back(StepWith(*instance, WordOf(input)));
    for (const float value : c.expected) expected.push_back(WordOf(value));
    EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(
    QueueEndToEnd, Resize,
    ::testing::Values(
        // Write index 1, read index 0: the delay stays 1.
        ResizeCase{"TwoToFourAfterOddSteps", false, 2, {1, 2, 3}, 4, {10, 11, 12}, {3, 10, 11}},
        // Write index 0, read index 1: the delay becomes 3, two new zeros
        // come out after the kept slot 1.
        ResizeCase{"TwoToFourAfterEvenSteps", false, 2, {1, 2}, 4, {10, 11, 12, 13},
                   {2, 0, 0, 10}},
        // Write index 1, read index 2: slots 0 and 1 kept, read index 0.
        ResizeCase{"FourToTwoWriteIndexWithin", false, 4, {1, 2, 3, 4, 5}, 2, {10, 11, 12},
                   {5, 10, 11}},
        // Write index 3, read index 0: write index 1, read index 0.
        ResizeCase{"FourToTwoWriteIndexBeyond", false, 4, {1, 2, 3}, 2, {10, 11, 12},
                   {1, 10, 11}},
        ResizeCase{"OneToEightKeepsNoDelay", false, 1, {1, 2}, 8, {10, 11}, {10, 11}},
        ResizeCase{"ZeroIsLengthOne", false, 2, {1}, 0, {10, 11}, {10, 11}},
        // A clear without a buffer leaves write index 1, read index 0, which
        // the first length of 8 keeps: delay 1.
        ResizeCase{"FirstLengthAfterClearKeepsItsIndices", true, std::nullopt, {}, 8, {10, 11, 12},
                   {0, 10, 11}}),
    CaseName());

// ---- Clear -------------------------------------------------------------------

struct ClearCase {
    const char* name;
    int32_t choice;
    bool clears;
};

void PrintTo(const ClearCase& c, std::ostream* out) {
    *out << c.name;
}

class Clear : public InstanceTest, public ::testing::WithParamInterface<ClearCase> {};

// Clear "Yes" in the middle of a block zeroes Output from the event's frame
// and empties the queue, so the steps after it start over (length 3: two
// zeros first); the Next memory is untouched, so a pulse that spans the
// clear does not step again. "No" changes nothing.
TEST_P(Clear, YesEmptiesTheQueueFromTheEventFrame) {
    constexpr size_t kClearFrame = 40;
    OpenAt(0);
    instance->SetFloat(kQueueLength, 3.0f, 0);
    instance->SetChoice(kClear, GetParam().choice, kClearFrame);
    Signals signals(96);
    const std::vector<size_t> steps_before{4, 12, 20, 28, 38};
    const std::vector<size_t> steps_after{48, 56, 64, 72, 80};
    signals.Pulse(steps_before);
    signals.Pulse(steps_after);

    std::vector<size_t> all_steps = steps_before;
    all_steps.insert(all_steps.end(), steps_after.begin(), steps_after.end());
    Words expected = Delayed(signals, all_steps, 2);
    if (GetParam().clears) {
        FillDelayed(expected, signals, steps_after, 2, kClearFrame, expected.size());
    }
    EXPECT_EQ(RunBlocks(*instance, signals, {64, 32}), expected);
}

INSTANTIATE_TEST_SUITE_P(QueueEndToEnd, Clear,
                         ::testing::Values(ClearCase{"Yes", 1, true}, ClearCase{"No", 0, false}),
                         CaseName());

// ---- Values --------------------------------------------------------------------

struct ValueCase {
    const char* name;
    bool sets_length;  // false: the first step makes the buffer at the starting length 2
    float queue_length;
    size_t delay;
};

void PrintTo(const ValueCase& c, std::ostream* out) {
    *out << c.name;
}

class ExactValues : public InstanceTest, public ::testing::WithParamInterface<ValueCase> {};

// Values pass from Input through the slots to Output as they are: NaN
// payloads (signalling ones too), signed zeros and subnormals keep their
// bits, on the step's frame and on every frame Output holds them.
TEST_P(ExactValues, PassThroughTheQueueBitForBit) {
    const ValueCase& c = GetParam();
    const Words values{kSignallingNaN,     kNegativeSignallingNaN, kQuietNaNWithPayload,
                       kNegativeZero,      kSmallestSubnormal,     kLargestNegativeSubnormal,
                       kInfinity,          kLowestFloat,           SampleWord{0x3F800001u}};
    OpenAt(0);
    if (c.sets_length) instance->SetFloat(kQueueLength, c.queue_length, 0);
    Signals signals(128);
    std::vector<size_t> steps;
    for (size_t k = 0; k < 14; ++k) steps.push_back(3 + 9 * k);
    signals.Pulse(steps);
    // Only the step frames carry the values; any other frame's Input on
    // Output would show as this quiet NaN.
    std::fill(signals.input.begin(), signals.input.end(), SampleWord{0x7FC00000u});
    for (size_t k = 0; k < steps.size(); ++k) signals.input[steps[k]] = values[k % values.size()];

    EXPECT_EQ(RunBlocks(*instance, signals, {64, 64}), Delayed(signals, steps, c.delay));
}

INSTANTIATE_TEST_SUITE_P(QueueEndToEnd, ExactValues,
                         ::testing::Values(ValueCase{"Length1", true, 1.0f, 0},
                                           ValueCase{"Length2", true, 2.0f, 1},
                                           ValueCase{"Length5", true, 5.0f, 4},
                                           ValueCase{"BufferMadeByTheFirstStep", false, 0, 1}),
                         CaseName());

}  // namespace
}  // namespace protocol_test
