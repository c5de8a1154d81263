// The signals modhost feeds a module's audio inputs. Next's edges come from
// them, so a pulse that starts a frame early or late, or a block that does
// not continue where the last one ended, changes what the module does.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "Signals.h"

namespace modhost {
namespace {

constexpr double kRate = 1000.0;

std::vector<float> Samples(const SignalSpec& shape, size_t frames) {
    std::string error;
    auto signal = MakeSignal(shape, SignalContext{kRate, frames}, &error);
    EXPECT_NE(signal, nullptr) << error;
    std::vector<float> samples(frames);
    if (signal != nullptr) signal->Fill(0, samples);
    return samples;
}

std::vector<uint64_t> HighFrames(const std::vector<float>& samples, float level) {
    std::vector<uint64_t> high;
    for (size_t frame = 0; frame < samples.size(); ++frame) {
        if (samples[frame] == level) high.push_back(frame);
    }
    return high;
}

struct PulseCase {
    const char* name;
    PulseSignal shape;
    std::vector<uint64_t> high;  // the high frames among the first 700
};

void PrintTo(const PulseCase& c, std::ostream* out) { *out << c.name; }

class PulseTrain : public ::testing::TestWithParam<PulseCase> {};

TEST_P(PulseTrain, IsHighOnExactlyTheseFrames) {
    const PulseCase& c = GetParam();
    EXPECT_EQ(HighFrames(Samples(c.shape, 700), static_cast<float>(c.shape.level)), c.high);
}

std::vector<uint64_t> Run(uint64_t first, uint64_t count) {
    std::vector<uint64_t> frames;
    for (uint64_t i = 0; i < count; ++i) frames.push_back(first + i);
    return frames;
}

std::vector<uint64_t> Joined(std::vector<std::vector<uint64_t>> runs) {
    std::vector<uint64_t> all;
    for (const auto& run : runs) all.insert(all.end(), run.begin(), run.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, PulseTrain,
    ::testing::Values(
        // Every 250 frames, 20 wide, from frame 0.
        PulseCase{"FourASecondTwentyFramesWide", PulseSignal{4.0, 0.02, 1.0, 0.0, 0.0},
                  Joined({Run(0, 20), Run(250, 20), Run(500, 20)})},
        // A period of 333.3 frames: each pulse starts on the first frame at or after its time.
        PulseCase{"FractionalPeriodOneFrameWide", PulseSignal{3.0, 0.001, 1.0, 0.0, 0.0},
                  {0, 334, 667}},
        PulseCase{"DelayedFirstPulse", PulseSignal{2.0, 0.003, 0.5, 0.0, 0.1},
                  Joined({Run(100, 3), Run(600, 3)})}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PulseTrainLow, FillsTheFramesBetweenPulses) {
    const std::vector<float> samples = Samples(PulseSignal{4.0, 0.02, 1.0, -0.5, 0.0}, 260);
    EXPECT_EQ(samples[19], 1.0f);
    EXPECT_EQ(samples[20], -0.5f);
    EXPECT_EQ(samples[249], -0.5f);
    EXPECT_EQ(samples[250], 1.0f);
}

// Blocks of any size, starting anywhere, give the samples of one long fill.
struct BlockCase {
    const char* name;
    SignalSpec shape;
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

class BlockByBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockByBlock, ContinuesWhereTheLastBlockEnded) {
    constexpr size_t kFrames = 1000;
    const SignalSpec& shape = GetParam().shape;
    const std::vector<float> whole = Samples(shape, kFrames);
    std::string error;
    auto signal = MakeSignal(shape, SignalContext{kRate, kFrames}, &error);
    ASSERT_NE(signal, nullptr) << error;
    std::vector<float> pieces(kFrames);
    for (size_t first = 0, size = 1; first < kFrames; first += size, size = size * 3 % 97 + 1) {
        const size_t count = std::min(size, kFrames - first);
        signal->Fill(first, std::span<float>(pieces).subspan(first, count));
    }
    EXPECT_EQ(pieces, whole);
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockByBlock,
                         ::testing::Values(BlockCase{"Sine", SineSignal{3.0, 0.8, 0.1, 30.0}},
                                           BlockCase{"Ramp", RampSignal{-1.0, 1.0, 0.3}},
                                           BlockCase{"Noise", NoiseSignal{0.5, 0.0, 99}},
                                           BlockCase{"Pulse", PulseSignal{7.0, 0.01, 1.0, 0.0, 0.05}},
                                           BlockCase{"Steps", StepsSignal{{1.0, -2.0, 3.5}, 0.013, true}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Noise, IsTheSameForTheSameSeedWithinItsAmplitude) {
    const std::vector<float> first = Samples(NoiseSignal{0.25, 1.0, 7}, 5000);
    EXPECT_EQ(Samples(NoiseSignal{0.25, 1.0, 7}, 5000), first);
    EXPECT_NE(Samples(NoiseSignal{0.25, 1.0, 8}, 5000), first);
    for (const float sample : first) {
        ASSERT_GE(sample, 0.75f);
        ASSERT_LT(sample, 1.25f);
    }
}

TEST(Ramp, RisesOverItsPeriodAndStartsAgain) {
    const std::vector<float> repeated = Samples(RampSignal{-1.0, 1.0, 0.5}, 1000);
    EXPECT_EQ(repeated[0], -1.0f);
    EXPECT_EQ(repeated[250], 0.0f);
    EXPECT_EQ(repeated[500], -1.0f);
    // Without a period, one rise over the whole run.
    const std::vector<float> once = Samples(RampSignal{0.0, 2.0, 0.0}, 1000);
    EXPECT_EQ(once[0], 0.0f);
    EXPECT_EQ(once[500], 1.0f);
    EXPECT_FLOAT_EQ(once[999], 1.998f);
}

// Each level covers frames [k * hold, (k + 1) * hold); levels are passed on
// as their float bits, so -0.0 and NaN reach the module as written.
TEST(Steps, HoldsEachLevelForItsFramesThenKeepsOrRepeats) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<float> kept = Samples(StepsSignal{{0.0, 1.0, -0.0, nan}, 0.25, false}, 1100);
    EXPECT_EQ(kept[0], 0.0f);
    EXPECT_EQ(kept[249], 0.0f);
    EXPECT_EQ(kept[250], 1.0f);
    EXPECT_EQ(kept[499], 1.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(kept[500]), 0x80000000u);
    EXPECT_TRUE(std::isnan(kept[750]));
    EXPECT_TRUE(std::isnan(kept[1099])) << "the last level is kept after the list";

    const std::vector<float> looped = Samples(StepsSignal{{2.0, 3.0}, 0.1, true}, 450);
    EXPECT_EQ(looped[99], 2.0f);
    EXPECT_EQ(looped[100], 3.0f);
    EXPECT_EQ(looped[200], 2.0f);
    EXPECT_EQ(looped[449], 2.0f);
}

// A static input's level changes at the frame of its pin change, also
// inside a block, and blocks go on where the last one ended.
TEST(Static, TakesEachLevelFromItsFrameAcrossBlocks) {
    std::string error;
    auto signal = MakeSignal(StaticSignal{{{0, 0.5}, {4, -1.0}, {5, 2.0}, {9, 3.0}}},
                             SignalContext{kRate, 12}, &error);
    ASSERT_NE(signal, nullptr) << error;
    std::vector<float> samples(12);
    for (size_t first = 0; first < samples.size(); first += 3)
        signal->Fill(first, std::span<float>(samples).subspan(first, 3));
    EXPECT_EQ(samples, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, -1.0f, 2.0f, 2.0f, 2.0f, 2.0f,
                                           3.0f, 3.0f, 3.0f}));
}

TEST(Static, OnlyConstantAndStaticSignalsAreReportedStatic) {
    std::string error;
    const SignalContext context{kRate, 100};
    EXPECT_TRUE(MakeSignal(ConstantSignal{0.5}, context, &error)->IsStatic());
    EXPECT_TRUE(MakeSignal(StaticSignal{{{0, 0.5}, {10, 1.0}}}, context, &error)->IsStatic());
    EXPECT_FALSE(MakeSignal(PulseSignal{}, context, &error)->IsStatic());
    EXPECT_FALSE(MakeSignal(SineSignal{0.0, 0.0, 0.5, 0.0}, context, &error)->IsStatic());
    EXPECT_FALSE(MakeSignal(StepsSignal{{0.0, 1.0}, 0.01, false}, context, &error)->IsStatic());
}

}  // namespace
}  // namespace modhost
