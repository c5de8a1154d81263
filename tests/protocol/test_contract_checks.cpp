// A host that breaks the contract is stopped: the failed check is reported
// and the process ends with exit code 3. Each case runs in a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "ModuleUnderTest.h"

namespace protocol_test {
namespace {

struct BrokenContract {
    const char* name;
    const char* condition;  // the check's text, as reported
    std::function<void(sehost::HostedInstance&)> host_does;
};

void PrintTo(const BrokenContract& c, std::ostream* out) {
    *out << c.name;
}

#if defined(_WIN32)
// The report goes to message boxes, not to standard error.
::testing::Matcher<const std::string&> ReportOf(const std::string&) {
    return ::testing::_;
}
#else
std::string EscapedForRegex(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Exactly the two lines of the report on standard error.
::testing::Matcher<const std::string&> ReportOf(const std::string& condition) {
    return ::testing::MatchesRegex("Assertion failed: " + EscapedForRegex(condition) +
                                   ", file se_sdk/[A-Za-z_]+\\.(cpp|h), line [1-9][0-9]*\n"
                                   "Abnormal program termination\n");
}
#endif

class ContractCheck : public ::testing::TestWithParam<BrokenContract> {};

TEST_P(ContractCheck, EndsTheProcessWithExitCode3) {
    const BrokenContract& c = GetParam();
    EXPECT_EXIT(
        {
            auto instance = NewInstance();
            if (instance != nullptr) c.host_does(*instance);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), ReportOf(c.condition));
}

void OpenAt(sehost::HostedInstance& instance, uint32_t clock) {
    instance.SetSampleClock(clock);
    instance.Open();
}

INSTANTIATE_TEST_SUITE_P(
    Checks, ContractCheck,
    ::testing::Values(
        BrokenContract{"BlockOfZeroFrames", "sampleFrames > 0",
                       [](sehost::HostedInstance& i) {
                           OpenAt(i, 0);
                           i.RunBlock(0, 0);
                       }},
        BrokenContract{"BlockOfNegativeFrames", "sampleFrames > 0",
                       [](sehost::HostedInstance& i) {
                           OpenAt(i, 0);
                           i.RunBlock(0, -1);
                       }},
        BrokenContract{"EventBeforeTheOpenClock", "p_event->time_stamp >= SampleClock()",
                       [](sehost::HostedInstance& i) {
                           OpenAt(i, 100);
                           i.SendMessage(99, 0, 0);
                       }},
        BrokenContract{"EventBeforeTheClockAfterABlock", "p_event->time_stamp >= SampleClock()",
                       [](sehost::HostedInstance& i) {
                           OpenAt(i, 0);
                           i.RunBlock(0, 64);
                           i.SendMessage(63, 0, 0);
                       }},
        BrokenContract{"PinChangeBeforeOpen", "m_pins != 0",
                       [](sehost::HostedInstance& i) {
                           i.SetFloat(kQueueLength, 3.0f, 0);
                           i.RunBlock(0, 16);
                       }},
        BrokenContract{"EventLeftBehindByTheOpenClock",
                       "next_event->time_stamp >= current_sample_clock",
                       [](sehost::HostedInstance& i) {
                           // Queued at 10 while the clock is 0; the open then
                           // takes the host's clock, 500, and leaves it behind.
                           i.SendMessage(10, 0, 0);
                           OpenAt(i, 500);
                           i.RunBlock(0, 16);
                       }}),
    CaseName());

}  // namespace
}  // namespace protocol_test
