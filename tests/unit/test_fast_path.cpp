// The fast scan of Next against the literal per-frame rule, bit for bit, on
// random streams: runs of positive, zero, -0.0, negative, NaN, infinite and
// subnormal samples, random block and run lengths, and Output in its own
// block, in place over Next or Input, or overlapping one of them by a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/LiteralRule.h"
#include "fake_host.h"
#include "module/Module.h"
#include "module/RisingEdgeScan.h"
#include "test_seed.h"

namespace unit {
namespace {

// The queue's state under the module's names, as the literal rule takes it.
struct ReferenceQueue {
    std::vector<float> m_slots;
    int32_t m_length = 0;
    int32_t m_write = 0;
    int32_t m_read = 0;
    float m_output_value = 0.0f;
    float m_prev_next = 0.0f;
};

// Where Output is written: in its own block, over Next or Input, or over one
// of them shifted by a frame.
enum class Layout { OwnBlock, OverNext, OverInput, OverlapsNext, OverlapsInput };

const char* LayoutName(Layout layout) {
    switch (layout) {
        case Layout::OwnBlock:
            return "own block";
        case Layout::OverNext:
            return "in place over Next";
        case Layout::OverInput:
            return "in place over Input";
        case Layout::OverlapsNext:
            return "over Next from its second frame";
        case Layout::OverlapsInput:
            return "over Input from its second frame";
    }
    return "";
}

// The bits of `count` floats; floats are never passed by value here, so that
// no x87 load on i686 can quiet a signalling NaN.
std::vector<uint32_t> BitsOf(const float* values, size_t count) {
    std::vector<uint32_t> bits(count);
    std::memcpy(bits.data(), values, count * sizeof(float));
    return bits;
}

uint32_t BitsOf(const float& value) { return BitsOf(&value, 1)[0]; }

std::vector<float> FloatsOf(const std::vector<uint32_t>& bits) {
    std::vector<float> values(bits.size());
    std::memcpy(values.data(), bits.data(), bits.size() * sizeof(float));
    return values;
}

// Random sample streams made of runs of one kind of value.
class StreamMaker {
public:
    explicit StreamMaker(unsigned seed) : m_random(seed) {}

    // `frames` Next samples as bit patterns.
    std::vector<uint32_t> Next(size_t frames) {
        std::vector<uint32_t> bits;
        while (bits.size() < frames) {
            const int kind = Uniform(0, 9);
            const size_t run = RunLength();
            for (size_t i = 0; i < run && bits.size() < frames; ++i) bits.push_back(Sample(kind));
        }
        return bits;
    }

    // Any 32-bit patterns, NaN payloads included.
    std::vector<uint32_t> Input(size_t frames) {
        std::vector<uint32_t> bits(frames);
        for (uint32_t& b : bits) b = static_cast<uint32_t>(m_random());
        return bits;
    }

    int Uniform(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(m_random);
    }

private:
    // Mostly short runs, now and then ones longer than the scan's chunks.
    size_t RunLength() {
        static const int kLongest[] = {1, 3, 8, 20, 40, 70, 300};
        return static_cast<size_t>(Uniform(1, kLongest[Uniform(0, 6)]));
    }

    uint32_t Sample(int kind) {
        const uint32_t mantissa = static_cast<uint32_t>(m_random()) & 0x007fffffu;
        const uint32_t exponent = static_cast<uint32_t>(Uniform(1, 254)) << 23;
        switch (kind) {
            case 0:
                return exponent | mantissa;  // positive
            case 1:
                return 0x80000000u | exponent | mantissa;  // negative
            case 2:
                return 0x00000000u;  // +0.0
            case 3:
                return 0x80000000u;  // -0.0
            case 4:
                return (mantissa | 1u);  // positive subnormal
            case 5:
                return 0x80000000u | (mantissa | 1u);  // negative subnormal
            case 6:
                return 0x7f800000u | (mantissa | 1u);  // NaN, quiet or signalling
            case 7:
                return 0xff800000u | (mantissa | 1u);  // NaN, sign set
            case 8:
                return Uniform(0, 1) ? 0x7f800000u : 0xff800000u;  // infinities
            default:
                return static_cast<uint32_t>(m_random());  // anything
        }
    }

    std::mt19937 m_random;
};

// The three sample blocks of one side of a comparison, each with guard
// frames after the run's frames, so that a write beyond the run shows.
struct Blocks {
    static constexpr size_t kGuardFrames = 8;

    Blocks(std::vector<float> next_samples, std::vector<float> input_samples, Layout layout)
        : next(std::move(next_samples)),
          input(std::move(input_samples)),
          own_output(next.size(), -7.0f) {
        for (std::vector<float>* block : {&next, &input, &own_output})
            block->resize(block->size() + kGuardFrames, -7.0f);
        output = layout == Layout::OverNext        ? next.data()
                 : layout == Layout::OverInput     ? input.data()
                 : layout == Layout::OverlapsNext  ? next.data() + 1
                 : layout == Layout::OverlapsInput ? input.data() + 1
                                                   : own_output.data();
    }

    std::vector<float> next, input, own_output;
    float* output;
};

// Every frame of the three blocks, guards included, bit for bit.
void ExpectSameBlocks(const Blocks& expected, const Blocks& actual) {
    EXPECT_EQ(BitsOf(actual.next.data(), actual.next.size()),
              BitsOf(expected.next.data(), expected.next.size()));
    EXPECT_EQ(BitsOf(actual.input.data(), actual.input.size()),
              BitsOf(expected.input.data(), expected.input.size()));
    EXPECT_EQ(BitsOf(actual.own_output.data(), actual.own_output.size()),
              BitsOf(expected.own_output.data(), expected.own_output.size()));
}

// The ring and the front value; a module without a buffer counts as one of
// zero slots.
void ExpectSameQueue(const ReferenceQueue& expected, const float* slots, int32_t write,
                     int32_t read, const float& output_value) {
    const std::vector<float> no_buffer(expected.m_slots.size(), 0.0f);
    if (slots == nullptr) slots = no_buffer.data();
    EXPECT_EQ(BitsOf(expected.m_slots.data(), expected.m_slots.size()),
              BitsOf(slots, expected.m_slots.size()));
    EXPECT_EQ(write, expected.m_write);
    EXPECT_EQ(read, expected.m_read);
    EXPECT_EQ(BitsOf(output_value), BitsOf(expected.m_output_value));
}

// ---- The scan on its own, in each form this target compiles ----

template <class Scan>
class ScanForm : public ::testing::Test {};

#if defined(__SSE2__)
using ScanForms = ::testing::Types<ScalarScan, Sse2Scan>;
#else
using ScanForms = ::testing::Types<ScalarScan>;
#endif

class ScanFormNames {
public:
    template <class Scan>
    static std::string GetName(int) {
        return std::is_same_v<Scan, ScalarScan> ? "Scalar" : "Sse2";
    }
};
TYPED_TEST_SUITE(ScanForm, ScanForms, ScanFormNames);

// Many runs, each from a random queue state over a random stream; Output and
// the queue after the run must equal the literal rule's.
TYPED_TEST(ScanForm, MatchesTheLiteralRuleBitForBit) {
    const unsigned seed = TestSeed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    StreamMaker maker(seed);
    for (int trial = 0; trial < 600; ++trial) {
        const Layout layout = static_cast<Layout>(trial % 5);
        const size_t frames = static_cast<size_t>(maker.Uniform(1, trial % 2 == 0 ? 1000 : 70));
        const std::vector<uint32_t> next_bits = maker.Next(frames);
        const std::vector<uint32_t> input_bits = maker.Input(frames);

        ReferenceQueue start;
        start.m_length = maker.Uniform(1, 5);
        start.m_slots = FloatsOf(maker.Input(static_cast<size_t>(start.m_length)));
        start.m_write = maker.Uniform(0, start.m_length - 1);
        start.m_read = (start.m_write + 1) % start.m_length;
        const std::vector<uint32_t> prev = maker.Next(1);
        std::memcpy(&start.m_prev_next, &prev[0], sizeof(float));
        std::memcpy(&start.m_output_value, &input_bits[0], sizeof(float));

        ReferenceQueue expected = start;
        Blocks literal(FloatsOf(next_bits), FloatsOf(input_bits), layout);
        ApplyLiteralRule(expected, literal.input.data(), literal.next.data(), literal.output,
                         static_cast<int32_t>(frames));

        ReferenceQueue fast = start;
        Blocks scanned(FloatsOf(next_bits), FloatsOf(input_bits), layout);
        const float* input = scanned.input.data();
        float front = fast.m_output_value;
        ScanFrames<TypeParam>(scanned.next.data(), scanned.output, static_cast<int32_t>(frames),
                              fast.m_prev_next, front, [&](int32_t frame, float& shown) {
                                  fast.m_slots[fast.m_write] = input[frame];
                                  fast.m_write = (fast.m_write + 1) % fast.m_length;
                                  fast.m_output_value = fast.m_slots[fast.m_read];
                                  fast.m_read = (fast.m_read + 1) % fast.m_length;
                                  shown = fast.m_output_value;
                              });
        SCOPED_TRACE(::testing::Message()
                     << "trial " << trial << ", " << frames << " frames, " << LayoutName(layout));
        ExpectSameBlocks(literal, scanned);
        ExpectSameQueue(expected, fast.m_slots.data(), fast.m_write, fast.m_read,
                        fast.m_output_value);
        EXPECT_EQ(BitsOf(fast.m_prev_next), BitsOf(expected.m_prev_next));
        if (::testing::Test::HasFailure()) return;
    }
}

// ---- The module through the block entry ----

struct FastPathCase {
    const char* name;
    Layout layout;
    int32_t length;  // Queue Length sent before the first block; 0 sends none
};

void PrintTo(const FastPathCase& c, std::ostream* os) { *os << c.name; }

class ModuleFastPath : public ::testing::TestWithParam<FastPathCase> {};

// Blocks of random length at random offsets, split into runs by messages at
// random times; the literal rule runs over each whole block on copies of the
// queue and of the host's blocks. A module that never had a length change
// makes its buffer on the first step, as the reference starts: two zero
// slots, write index 0.
TEST_P(ModuleFastPath, MatchesTheLiteralRuleAcrossBlocksAndRuns) {
    const FastPathCase& c = GetParam();
    const unsigned seed = TestSeed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    StreamMaker maker(seed);

    FakeHost host;
    host.pin_count = kModulePinCount;
    Module m(&FakeHost::Callback);
    host.Bind(m);
    m.Open();
    auto add = [&](const SeEventRecord& record) {
        m.Dispatch(RequestAddEvent, 0, 0, const_cast<SeEventRecord*>(&record), 0.0f);
    };
    add(PinChange(0, PinInput, StatusStreaming, 0));
    if (c.length > 0)
        add(FloatChange(0, PinQueueLength, StatusStatic, static_cast<float>(c.length)));

    ReferenceQueue expected;
    expected.m_length = c.length > 0 ? c.length : 2;
    expected.m_slots.assign(static_cast<size_t>(expected.m_length), 0.0f);
    expected.m_write = 0;
    expected.m_read = 1 % expected.m_length;

    // The host's blocks and the literal rule's copy of them, alike at first.
    const std::vector<float> silence(FakeHost::kMaxFrames, 0.0f);
    Blocks host_blocks(silence, silence, c.layout);
    Blocks literal(silence, silence, c.layout);
    m.m_input = host_blocks.input.data();
    m.m_next = host_blocks.next.data();
    m.m_output = host_blocks.output;
    for (int block = 0; block < 120; ++block) {
        const int32_t offset = maker.Uniform(0, 40);
        const int32_t frames =
            maker.Uniform(1, (block % 4 == 0 ? FakeHost::kMaxFrames : 200) - offset);
        const size_t bytes = static_cast<size_t>(frames) * sizeof(float);
        const std::vector<uint32_t> next_bits = maker.Next(static_cast<size_t>(frames));
        const std::vector<uint32_t> input_bits = maker.Input(static_cast<size_t>(frames));
        for (Blocks* side : {&host_blocks, &literal}) {
            std::memcpy(side->next.data() + offset, next_bits.data(), bytes);
            std::memcpy(side->input.data() + offset, input_bits.data(), bytes);
        }

        ApplyLiteralRule(expected, literal.input.data() + offset, literal.next.data() + offset,
                         literal.output + offset, frames);
        for (int n = maker.Uniform(0, 4); n > 0; --n) {
            const uint32_t at = m.SampleClock() + static_cast<uint32_t>(maker.Uniform(0, frames));
            add(SeEventRecord{at, EventMessage, 0, 0, 0});
        }
        m.Record()->block(m.Record(), offset, frames);

        SCOPED_TRACE(::testing::Message()
                     << "block " << block << ", " << frames << " frames at offset " << offset);
        ExpectSameBlocks(literal, host_blocks);
        ExpectSameQueue(expected, m.m_slots, m.m_write, m.m_read, m.m_output_value);
        EXPECT_EQ(BitsOf(m.m_prev_next), BitsOf(expected.m_prev_next));
        if (::testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ModuleFastPath,
    ::testing::Values(FastPathCase{"OwnOutputLength3", Layout::OwnBlock, 3},
                      FastPathCase{"OwnOutputLength1", Layout::OwnBlock, 1},
                      FastPathCase{"BufferMadeByTheFirstStep", Layout::OwnBlock, 0},
                      FastPathCase{"OutputOverNext", Layout::OverNext, 4},
                      FastPathCase{"OutputOverInput", Layout::OverInput, 2},
                      FastPathCase{"OutputOverlapsNext", Layout::OverlapsNext, 5}),
    [](const ::testing::TestParamInfo<FastPathCase>& param) { return param.param.name; });

// A coarse floor under the scan's speed: with Next steady, a block through
// the module's entry takes at most a third of the time of the literal rule
// over the same block, both measured in this run, best of several rounds
// (the benchmarks' goal is six times; a lost fast path falls to about one).
TEST(ModuleSpeed, SteadyNextIsAtLeastThreeTimesFasterThanTheLiteralRule) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an instrumented build's speed says nothing of the scan's";
#endif
    constexpr int32_t kFrames = 1024;
    constexpr int kBlocks = 300;
    constexpr int kRounds = 15;
    FakeHost host;
    host.pin_count = kModulePinCount;
    Module m(&FakeHost::Callback);
    host.Bind(m);
    m.Open();
    m.m_length = 8;
    m.ResizeSlots();
    std::vector<float> input(kFrames, 0.25f), next(kFrames, 1.0f), output(kFrames);
    m.m_input = input.data();
    m.m_next = next.data();
    m.m_output = output.data();
    ReferenceQueue literal;
    literal.m_length = 8;
    literal.m_slots.assign(8, 0.0f);
    literal.m_read = 1;
    std::vector<float> literal_output(kFrames);

    using Clock = std::chrono::steady_clock;
    auto time = [](auto&& block) {
        const Clock::time_point start = Clock::now();
        for (int b = 0; b < kBlocks; ++b) block();
        return Clock::now() - start;
    };
    Clock::duration module_best = Clock::duration::max();
    Clock::duration literal_best = Clock::duration::max();
    for (int round = 0; round < kRounds; ++round) {
        module_best = std::min(module_best, time([&] { m.Record()->block(m.Record(), 0, kFrames); }));
        literal_best = std::min(literal_best, time([&] {
            ApplyLiteralRule(literal, input.data(), next.data(), literal_output.data(), kFrames);
        }));
    }
    EXPECT_EQ(output, literal_output);  // both stepped once, at the first frame
    const double ratio = std::chrono::duration<double>(literal_best).count() /
                         std::chrono::duration<double>(module_best).count();
    EXPECT_GE(ratio, 3.0) << "the module takes 1/" << ratio << " of the literal rule's time";
}

}  // namespace
}  // namespace unit
