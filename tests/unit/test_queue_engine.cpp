// The queue engine: the per-frame trigger rule, the delay through the ring,
// resizes, clears, and values moved as exact bit patterns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "alloc_counter.h"
#include "fake_host.h"
#include "module/Module.h"

namespace unit {
namespace {

using ::testing::ElementsAreArray;

const float kP = 0.5f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// Subnormals show whether the trigger compares Next as it is: were they flushed to zero, the steps
// in the table below would land on other frames.
const float kDenorm = std::numeric_limits<float>::denorm_min();

// A module with its three sample blocks, driven by the block routine alone.
struct Engine {
    Engine() : m(nullptr) {}

    // The old length must be saved before m_length is overwritten, for nothing else holds it by
    // then. ResizeSlots may change m_length again: it raises anything below 1 to 1 and goes back
    // to the old length when the allocation fails.
    void Resize(int32_t length) {
        m.m_prev_length = m.m_length;
        m.m_length = length;
        m.ResizeSlots();
    }

    // Runs the per-frame rule over `next` with `input`, answers Output.
    std::vector<float> Run(const std::vector<float>& next, const std::vector<float>& input) {
        // Copies are made because the module's pin pointers are not const. Output starts at -99 so
        // that a frame the routine skips shows up as a wrong value instead of a plausible zero.
        std::vector<float> in = input, nx = next, out(next.size(), -99.0f);
        in.resize(next.size(), 0.0f);
        // The pointers refer to this call's local vectors, so they serve this run alone; each Run
        // sets all three again, and a test that calls the block routine directly sets those it
        // needs.
        m.m_input = in.data();
        m.m_next = nx.data();
        m.m_output = out.data();
        m.ProcessStreaming(0, static_cast<int32_t>(next.size()));
        return out;
    }

    // One step: a rising edge of Next carrying `value`; answers Output after it.
    float Step(float value) {
        // The leading 0.0 is needed because the step before left Next at 1.0; without it the
        // second 1.0 would be a held level, not a rise. The value travels on the frame of the
        // rise, and Output is read on that same frame.
        const std::vector<float> out = Run({0.0f, 1.0f}, {0.0f, value});
        return out[1];
    }

    std::vector<float> Steps(const std::vector<float>& values) {
        std::vector<float> shown;
        for (float v : values) shown.push_back(Step(v));
        return shown;
    }

    Module m;
};

// Frames 1..n carry the Input values 1..n; at length 1 every step shows its
// own Input, so Output tells exactly on which frames steps happened.
std::vector<float> ExpectedForSteps(size_t frames, const std::vector<int>& step_frames) {
    // Output holds its value between steps: four frames with steps on 2 and 4 give 0, 2, 2, 4.
    std::vector<float> out(frames, 0.0f);
    float shown = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        for (int s : step_frames)
            if (static_cast<size_t>(s) == i + 1) shown = static_cast<float>(i + 1);
        out[i] = shown;
    }
    return out;
}

struct TriggerCase {
    const char* name;
    std::vector<float> next;
    std::vector<int> steps;  // frames, from 1
};

// A step needs Next above zero now and a frame before that was neither above nor below zero. Thus
// -1 to +1 does not step, but -1, 0, +1 does, on the third frame. NaN compares as neither, so a
// positive value after it steps. The memory starts at 0.0, which lets a positive first frame step.
TEST(EngineTrigger, StepsOnlyWhereNextRisesFromZero) {
    const TriggerCase cases[] = {
        {"0 p p 0", {0, kP, kP, 0}, {2}},
        {"0 p 0 p", {0, kP, 0, kP}, {2, 4}},
        {"change between positives", {0, 0.3f, 0.7f}, {2}},
        {"-1 +1", {-1, 1}, {}},
        {"-1 0 +1", {-1, 0, 1}, {3}},
        {"positive first frame", {kP}, {1}},
        {"-0.0 then positive", {-0.0f, kP}, {2}},
        {"NaN never steps, positive after it does", {kNaN, kP, 0, kNaN, kNaN, kP}, {2, 6}},
        {"smallest subnormal after 0", {0, kDenorm}, {2}},
        {"subnormal blocks the next positive", {kDenorm, kP}, {1}},
        {"negative subnormal blocks", {-kDenorm, kP}, {}},
        {"infinities", {kInf, 0, -kInf, kP, 0, kInf}, {1, 6}},
    };
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        // At length 1 both indices stay on slot 0 and a step writes before it reads, so Output
        // shows the Input of the very frame that stepped.
        e.Resize(1);
        std::vector<float> input;
        for (size_t i = 0; i < c.next.size(); ++i) input.push_back(static_cast<float>(i + 1));
        EXPECT_THAT(e.Run(c.next, input), ElementsAreArray(ExpectedForSteps(c.next.size(), c.steps)));
    }
}

TEST(EngineTrigger, MemoryOfNextCarriesAcrossBlocks) {
    Engine e;
    e.Resize(1);
    EXPECT_THAT(e.Run({0, 0}, {1, 2}), ElementsAreArray({0.0f, 0.0f}));
    // The block before ended with Next at 0, so the first frame here is a rise; the second
    // continues the same level and keeps 3.
    EXPECT_THAT(e.Run({kP, kP}, {3, 4}), ElementsAreArray({3.0f, 3.0f}));  // step on the first frame
    EXPECT_THAT(e.Run({kP, kP}, {5, 6}), ElementsAreArray({3.0f, 3.0f}));  // held: no new step
    EXPECT_EQ(e.m.m_prev_next, kP);
}

// Input and Next are still null here, so a run of zero or a negative number of frames must end
// before it reads either. The trigger memory must stay too, as no last frame exists to replace it.
TEST(EngineTrigger, EmptyRunChangesNothing) {
    Engine e;
    e.m.m_prev_next = 0.25f;
    float out = -1.0f;
    e.m.m_output = &out;
    e.m.ProcessStreaming(0, 0);
    e.m.ProcessStreaming(0, -5);
    EXPECT_EQ(out, -1.0f);
    EXPECT_EQ(e.m.m_prev_next, 0.25f);
}

TEST(EngineTrigger, RunsStartAtTheBufferOffset) {
    Engine e;
    e.Resize(1);
    // The frames before the offset would give 9 if the run began at 0. Frame 2 steps although Next
    // is already 1 on frame 1, because the earlier value comes from the module's memory, still
    // 0.0, and not from the buffer. Frame 3 then holds the 7.
    std::vector<float> in = {9, 9, 7, 8}, nx = {1, 1, 1, 0}, out(4, -1.0f);
    e.m.m_input = in.data();
    e.m.m_next = nx.data();
    e.m.m_output = out.data();
    e.m.ProcessStreaming(2, 2);
    EXPECT_THAT(out, ElementsAreArray({-1.0f, -1.0f, 7.0f, 7.0f}));
}

TEST(EngineDelay, ValueReachesOutputAfterLengthMinusOneSteps) {
    for (int32_t n : {1, 2, 3, 5, 10}) {
        SCOPED_TRACE(n);
        Engine e;
        e.Resize(n);
        std::vector<float> values, expected;
        // Three times the length in steps makes both indices go round the ring three times, so
        // faults at the wrap would show.
        for (int k = 1; k <= 3 * n; ++k) {
            values.push_back(static_cast<float>(k));
            // Step k shows the value of step k - (n - 1), or 0.0 before the queue filled.
            const int shown = k - (n - 1);
            expected.push_back(shown >= 1 ? static_cast<float>(shown) : 0.0f);
        }
        EXPECT_THAT(e.Steps(values), ElementsAreArray(expected));
    }
}

// Clearing zeroes the slots and sets read to 0 and write to length - 1. At length 3 the first step
// writes slot 2 and reads slot 0, the second writes 0 and reads 1, and the third writes 1 and
// reads 2, where the new 1 lies. None of the old values 7 to 10 may appear.
TEST(EngineDelay, ClearRestartsTheDelay) {
    Engine e;
    e.Resize(3);
    e.Steps({7, 8, 9, 10});
    e.m.ClearSlots();
    EXPECT_EQ(e.m.m_read, 0);
    EXPECT_EQ(e.m.m_write, 2);
    EXPECT_EQ(e.m.m_output_value, 0.0f);
    EXPECT_THAT(e.Steps({1, 2, 3, 4}), ElementsAreArray({0.0f, 0.0f, 1.0f, 2.0f}));

    // At length 1 the last slot is also the first, so read and write coincide and the delay stays
    // zero after a clear.
    Engine one;
    one.Resize(1);
    one.Steps({5});
    one.m.ClearSlots();
    EXPECT_THAT(one.Steps({6}), ElementsAreArray({6.0f}));
}

TEST(EngineDelay, ClearKeepsTheTriggerMemory) {
    Engine e;
    e.Resize(2);
    e.Run({0, kP}, {0, 1});
    e.m.ClearSlots();
    // If a clear forgot Next, a level still held high would count as a new rise on the following
    // frame and step the queue without an edge.
    EXPECT_EQ(e.m.m_prev_next, kP);
}

TEST(EngineDelay, FirstStepWithoutBufferCreatesItAtTheCurrentLength) {
    Engine e;  // length 2, no buffer
    EXPECT_THAT(e.Steps({1, 2, 3}), ElementsAreArray({0.0f, 1.0f, 2.0f}));
    ASSERT_NE(e.m.m_slots, nullptr);
    EXPECT_EQ(e.m.m_length, 2);
}

struct ResizeCase {
    const char* name;
    int32_t from;
    std::vector<float> before;  // steps at the old length
    int32_t to;
    int32_t write, read;        // indices after the resize
    std::vector<float> after;   // Output of the steps 100, 101, ... after the resize
};

// An index still inside the new ring is left alone, so the delay depends on where the indices
// stood. From 2 to 4 after one step, write 1 and read 0 stay one apart: the delay is 1. After two
// steps, write 0 and read 1 leave three slots to go round: the delay is 3, and two zeros from the
// new slots pass first. Shrinking brings an index outside the ring back into it.
TEST(EngineResize, KeepsLowSlotsAndRepairsIndices) {
    const ResizeCase cases[] = {
        {"2 to 4, odd steps: delay stays 1", 2, {1}, 4, 1, 0, {1, 100, 101, 102}},
        {"2 to 4, even steps: delay becomes 3", 2, {1, 2}, 4, 0, 1, {2, 0, 0, 100}},
        {"1 to 8: delay stays 0", 1, {1, 2}, 8, 0, 0, {100, 101, 102}},
        {"4 to 2, write 1 read 2", 4, {1, 2, 3, 4, 5}, 2, 1, 0, {5, 100, 101}},
        {"4 to 2, write 3 read 0", 4, {1, 2, 3}, 2, 1, 0, {1, 100, 101}},
        {"to 0: length 1", 4, {1, 2, 3}, 0, 0, 0, {100, 101}},
        {"to -7: length 1", 4, {1, 2, 3}, -7, 0, 0, {100, 101}},
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        e.Resize(c.from);
        e.Steps(c.before);
        const float front = e.m.m_output_value;
        // The number of slots that exist both before and after; a request below 1 counts as 1, so
        // from 4 to -7 one slot survives.
        const int32_t kept = std::min(c.from, std::max(c.to, 1));
        // Copied before the resize, since the old buffer may no longer exist after it.
        std::vector<float> old_slots(e.m.m_slots, e.m.m_slots + kept);
        e.Resize(c.to);
        EXPECT_EQ(e.m.m_length, std::max(c.to, 1));
        EXPECT_EQ(e.m.m_write, c.write);
        EXPECT_EQ(e.m.m_read, c.read);
        EXPECT_EQ(e.m.m_output_value, front);  // Output keeps the old front until the next step
        EXPECT_THAT(std::vector<float>(e.m.m_slots, e.m.m_slots + kept), ElementsAreArray(old_slots));
        for (int32_t i = kept; i < e.m.m_length; ++i) EXPECT_EQ(e.m.m_slots[i], 0.0f);
        std::vector<float> values;
        // Values from 100 up cannot be confused with the small ones stored before the resize, so
        // the source of each output is plain.
        for (size_t k = 0; k < c.after.size(); ++k) values.push_back(100.0f + static_cast<float>(k));
        EXPECT_THAT(e.Steps(values), ElementsAreArray(c.after));
    }
}

// The clear sets write 1 and read 0 for the starting length of 2. Both are valid at length 8, so
// the resize does not move them, and the ring of eight slots has a delay of one step instead of
// seven.
TEST(EngineResize, ClearBeforeAnyBufferKeepsItsIndicesThroughTheFirstResize) {
    Engine e;
    e.m.ClearSlots();
    EXPECT_EQ(e.m.m_slots, nullptr);
    EXPECT_EQ(e.m.m_write, 1);
    EXPECT_EQ(e.m.m_read, 0);
    e.Resize(8);
    EXPECT_EQ(e.m.m_write, 1);
    EXPECT_EQ(e.m.m_read, 0);
    EXPECT_THAT(e.Steps({1, 2, 3}), ElementsAreArray({0.0f, 1.0f, 2.0f}));  // D = 1
}

TEST(EngineResize, FailedAllocationKeepsBufferLengthAndIndices) {
    Engine e;
    e.Resize(4);
    e.Steps({1, 2, 3});
    float* const slots = e.m.m_slots;
    // The limit equals the size of the thousand slots asked for next, while the smaller requests
    // of the test still succeed.
    FailAllocationsFrom(1000 * sizeof(float));
    e.Resize(1000);
    FailAllocationsFrom(0);
    EXPECT_EQ(e.m.m_slots, slots);
    EXPECT_EQ(e.m.m_length, 4);
    EXPECT_EQ(e.m.m_write, 3);
    EXPECT_EQ(e.m.m_read, 0);
    // The old ring goes on as if nothing was asked: 4 is written to slot 3 while slot 0 gives 1,
    // then 5 goes to slot 0 while slot 1 gives 2.
    EXPECT_THAT(e.Steps({4, 5}), ElementsAreArray({1.0f, 2.0f}));
}

TEST(EngineValues, MoveAsExactBitPatterns) {
    const uint32_t patterns[] = {
        0x7FA00001u,  // signalling NaN with payload
        0xFFC12345u,  // negative quiet NaN with payload
        0x80000000u,  // -0.0
        0x00000001u,  // smallest subnormal
        0x807FFFFFu,  // largest negative subnormal
        0x7F7FFFFFu,  // largest float
    };
    Engine e;
    e.Resize(2);
    for (uint32_t bits : patterns) {
        e.Step(FromBits(bits));
        // At length 2 a value appears one step after it was written, so this second step is there
        // to bring the pattern out. Bits are compared because NaN is unequal to itself and -0.0
        // equals 0.0, which would hide a changed payload or a lost sign.
        const float shown = e.Step(1.0f);
        EXPECT_EQ(Bits(shown), bits) << std::hex << bits;
        EXPECT_EQ(Bits(e.m.m_output_value), bits) << std::hex << bits;
    }
}

}  // namespace
}  // namespace unit
