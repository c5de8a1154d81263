// The module in a host whose thread calls it with another floating-point
// state (flush-to-zero, directed rounding, unmasked exceptions, the x87 unit
// at 53 bits) and, on 32-bit Windows, with the stack only 4-byte aligned:
// the trigger rule, odd Queue Lengths, loads and saves give exactly what
// they give in the standard state, no call ends the process, and every call
// hands the host's state back, also for the length of each callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ModuleUnderTest.h"
#include "host/CallConditions.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/TestName.h"

namespace protocol_test {
namespace {


struct HostState {
    const char* name;
    sehost::FloatingPointControl control;
};

const HostState kHostStates[] = {
    {"Standard", {0x1F80, 0x037F}},
    {"FlushToZeroDenormalsAreZero", {0x9FC0, 0x037F}},
    {"RoundDown", {0x3F80, 0x037F}},
    {"RoundUp", {0x5F80, 0x037F}},
    {"RoundTowardZero", {0x7F80, 0x037F}},
    {"InvalidUnmasked", {0x1F00, 0x037F}},
    {"EverySseExceptionUnmasked", {0x0000, 0x037F}},
    {"X87DoubleUnmasked", {0x1F80, 0x0240}},
};

struct Conditions {
    HostState state;
    uint32_t stack_offset;
};

void PrintTo(const Conditions& c, std::ostream* out) {
    *out << c.state.name << ", " << sehost::Describe(c.state.control) << ", stack offset "
         << c.stack_offset;
}

std::vector<Conditions> AllConditions() {
    std::vector<Conditions> all;
    for (const HostState& state : kHostStates) {
        all.push_back({state, 0});
        if (sehost::StackOffsetsHonoured()) {
            for (const uint32_t offset : {4u, 8u, 12u}) all.push_back({state, offset});
        }
    }
    return all;
}

std::string ConditionsName(const ::testing::TestParamInfo<Conditions>& tested) {
    std::string name = tested.param.state.name;
    if (tested.param.stack_offset != 0) name += "Stack" + std::to_string(tested.param.stack_offset);
    return name;
}

// Every call into the module from the test is made under the conditions;
// the test's own code runs in the standard state.
class HostStateTest : public ::testing::TestWithParam<Conditions> {
protected:
    void SetUp() override {
        ASSERT_NE(ModuleUnderTest(), nullptr);
        SetHostConditions();
        sehost::ResetFindings();
    }
    void TearDown() override {
        const sehost::CallStateFindings& findings = sehost::ThisThreadFindings();
        EXPECT_GT(findings.calls, 0u);
        EXPECT_EQ(findings.changed_on_return, 0u) << findings.first;
        EXPECT_EQ(findings.callbacks_in_other_state, 0u) << findings.first;
        sehost::SetCallConditions({});
    }
    void SetHostConditions() {
        sehost::SetCallConditions({GetParam().state.control, GetParam().stack_offset});
    }
    // `run` with the module called in the standard state: the reference.
    template <class Run>
    auto InStandardState(Run run) {
        sehost::SetCallConditions({});
        auto result = run();
        SetHostConditions();
        return result;
    }
};

// A new instance opened at clock 0 with a Queue Length and, with a name, a
// File Name for frame 0, then a first block of 4 frames with Next 0.0.
std::unique_ptr<sehost::HostedInstance> Started(float length,
                                                std::optional<std::string> name = std::nullopt) {
    auto instance = NewInstance();
    if (instance == nullptr) return nullptr;
    if (instance->Open() != 0) ADD_FAILURE() << "RequestOpen answered other than 0";
    instance->SetFloat(kQueueLength, length, 0);
    if (name) instance->SetText(kFileName, *name, 0);
    if (!instance->RunBlock(0, 4)) ADD_FAILURE() << "the host refused the first block";
    return instance;
}

// A data file of this test alone, in the working directory, removed after.
class ScratchFile {
public:
    ScratchFile() : m_name("host-state-" + test_support::TestFileName() + ".txt") {
        std::remove(m_name.c_str());
    }
    ~ScratchFile() { std::remove(m_name.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Name() const { return m_name; }
    void Write(const std::string& text) const { test_support::WriteBytes(m_name, text); }
    std::string Read() const { return test_support::ReadBytes(m_name); }

private:
    std::string m_name;
};

// ---- The trigger rule ------------------------------------------------------------


const TriggerCase kTriggerCases[] = {
    {"SubnormalAfterZero", {WordOf(0), kSmallestSubnormal}, {1}},
    {"SubnormalFirst", {kSmallestSubnormal, WordOf(1)}, {0}},
    {"LargestSubnormalAfterNegativeZero", {WordOf(1), kNegativeZero, kLargestSubnormal}, {0, 2}},
    {"NegativeSubnormalBlocks", {kNegativeSmallestSubnormal, WordOf(1)}, {}},
    {"FromSignallingNaN", {WordOf(1), kSignallingNaN, WordOf(1)}, {0, 2}},
    {"FromNegativeQuietNaN", {WordOf(1), kNegativeQuietNaN, WordOf(1)}, {0, 2}},
    {"NaNItselfNeverSteps", {kSignallingNaN, kNegativeQuietNaN}, {}},
    {"InfinityAfterZero", {WordOf(0), kInfinity}, {1}},
    {"FromNegativeInfinity", {kNegativeInfinity, WordOf(1)}, {}},
};

// In a block of 80 frames, Next follows each case from frame 0 and from
// frame 37 (within the scan's second group of 32 frames); a queue of length
// 1 shows the Input of each step from its frame on.
TEST_P(HostStateTest, TriggerRuleHolds) {
    for (const TriggerCase& c : kTriggerCases) {
        for (const size_t start : {size_t{0}, size_t{37}}) {
            SCOPED_TRACE(std::string(c.name) + " from frame " + std::to_string(start));
            auto instance = Started(1.0f);
            ASSERT_NE(instance, nullptr);
            constexpr size_t kFrames = 80;
            Words expected(kFrames, SampleWord{0});
            SampleWord shown{0};
            size_t taken = 0;
            for (size_t frame = 0; frame < kFrames; ++frame) {
                const SampleWord input = WordOf(1.0f + static_cast<float>(frame));
                SetSample(instance->Samples(kInput), frame, input);
                const SampleWord next =
                    frame < start ? WordOf(0) : c.next[std::min(frame - start, c.next.size() - 1)];
                SetSample(instance->Samples(kNext), frame, next);
                if (taken < c.steps.size() && frame == start + c.steps[taken]) {
                    shown = input;
                    ++taken;
                }
                expected[frame] = shown;
            }
            ASSERT_TRUE(instance->RunBlock(0, static_cast<int32_t>(kFrames)));
            for (size_t frame = 0; frame < kFrames; ++frame) {
                ASSERT_EQ(SampleAt(instance->Samples(kOutput), frame), expected[frame])
                    << "Output at frame " << frame;
            }
        }
    }
}

// ---- Queue Length ------------------------------------------------------------------

// Four steps with 1, 2, 3, 4 after the length changed from 3 to `length`.
Words StepsAfterLength(SampleWord length) {
    auto instance = Started(3.0f);
    if (instance == nullptr) return {};
    instance->SetFloat(kQueueLength, std::bit_cast<float>(length.bits), instance->SampleClock());
    Words fronts;
    for (int k = 1; k <= 4; ++k) fronts.push_back(StepWith(*instance, WordOf(static_cast<float>(k))));
    return fronts;
}

// A NaN gives length 1: each step shows its own Input. A length beyond the
// signed 32-bit range gives the largest, whose buffer a 32-bit process
// cannot have: the queue keeps its length of 3. (On 64-bit targets such a
// buffer of 8 GiB might be granted; those lengths are left to the checks of
// modhost, whose processes have a bounded address space.)
TEST_P(HostStateTest, NaNAndHugeQueueLengths) {
    const Words own{WordOf(1), WordOf(2), WordOf(3), WordOf(4)};
    for (const SampleWord nan : {SampleWord{0x7FC00000u}, kSignallingNaN, kNegativeQuietNaN}) {
        SCOPED_TRACE(::testing::PrintToString(nan));
        EXPECT_EQ(StepsAfterLength(nan), own);
    }
    if constexpr (sizeof(void*) == 4) {
        for (const SampleWord huge : {WordOf(1e10f), WordOf(2147483648.0f), kInfinity}) {
            SCOPED_TRACE(::testing::PrintToString(huge));
            const Words kept = InStandardState([&] { return StepsAfterLength(huge); });
            EXPECT_EQ(kept[2], WordOf(1));  // still delayed by two steps
            EXPECT_EQ(StepsAfterLength(huge), kept);
        }
    }
}

// ---- The data file -----------------------------------------------------------------

struct LoadCase {
    const char* token;
    float slot;         // the text's number times the single-precision 0.1, rounded to nearest
    const char* saved;  // the slot's text in the file a close leaves, or null: not compared
};

constexpr double kTenth = static_cast<double>(0.1f);

// Loading a one-slot file shows its slot on Output from the load on, and a
// close saves the slot's text.
TEST_P(HostStateTest, LoadsRoundToNearestAndSaveTheirText) {
    const LoadCase cases[] = {
        {"3.000000", static_cast<float>(3.0 * kTenth), "3.000000"},  // 0x3E99999A
        {"0.300000", static_cast<float>(0.3 * kTenth), "0.300000"},
        {"1.234568", static_cast<float>(1.234568 * kTenth), "1.234568"},
        {"-7.000001", static_cast<float>(-7.000001 * kTenth), "-7.000001"},
        {"0.000001", static_cast<float>(0.000001 * kTenth), "0.000001"},
        {"10.000000", static_cast<float>(10.0 * kTenth), "10.000000"},
        {"20.000000", static_cast<float>(20.0 * kTenth), "20.000000"},
        // Beyond the digits of a plain decimal, and an exponent.
        {"12345678901234567890.5", static_cast<float>(12345678901234567890.5 * kTenth), nullptr},
        {"2.5e-3", static_cast<float>(2.5e-3 * kTenth), "0.002500"},
    };
    ASSERT_EQ(WordOf(cases[0].slot), SampleWord{0x3E99999Au});
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.token);
        ScratchFile file;
        file.Write(std::string("0, ") + c.token + "\r\n");
        auto instance = Started(1.0f, file.Name());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(SampleAt(instance->Samples(kOutput), 3), WordOf(c.slot));
        ASSERT_EQ(instance->Close(), 1);
        if (c.saved != nullptr) {
            EXPECT_EQ(file.Read(), std::string("0, ") + c.saved + "\r\n");
        }
    }
}

struct SaveCase {
    const char* name;
    Words slots;  // stepped into a queue of their length
    const char* text;
};

TEST_P(HostStateTest, SavesPrintToNearest) {
    const SaveCase cases[] = {
        {"Integral", {WordOf(1), WordOf(2)}, "0, 10.000000, 20.000000\r\n"},
        {"LargeIntegral", {WordOf(-3), WordOf(16777216)}, "0, -30.000000, 167772160.000000\r\n"},
        {"Tenth", {WordOf(0.1f), WordOf(-0.1f)}, "0, 1.000000, -1.000000\r\n"},
        {"Tiny", {WordOf(1e-7f), WordOf(4e-8f), kSmallestSubnormal},
         "0, 0.000001, 0.000000, 0.000000\r\n"},
        {"NaNAndNegativeZero", {kSignallingNaN, kNegativeZero}, "0, +NAN, -0.000000\r\n"},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFile file;
        auto instance = Started(static_cast<float>(c.slots.size()), file.Name());
        ASSERT_NE(instance, nullptr);
        for (const SampleWord slot : c.slots) StepWith(*instance, slot);
        ASSERT_EQ(instance->Close(), 1);
        EXPECT_EQ(file.Read(), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(HostState, HostStateTest, ::testing::ValuesIn(AllConditions()),
                         ConditionsName);

}  // namespace
}  // namespace protocol_test
