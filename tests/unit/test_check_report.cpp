// A failed check reports "Assertion failed: <condition>, file <path>, line
// <n>" and then "Abnormal program termination", and ends the process with
// exit code 3. Every failing case runs in a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "se_sdk/se_check.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::StrEq;

// What a report leaves on standard error: on POSIX the two texts, one per
// line; on Windows nothing, since both texts go to message boxes.
std::string ExpectedStandardError(const std::string& message) {
#if defined(_WIN32)
    static_cast<void>(message);
    return "";
#else
    return message + "\nAbnormal program termination\n";
#endif
}

struct FailedCheckCase {
    const char* name;
    const char* condition;
    const char* file;
    int line;
    const char* message;
};

const FailedCheckCase kFailedChecks[] = {
    {"KitCheck", "m_pins != nullptr", "se_sdk/SEPin.cpp", 57,
     "Assertion failed: m_pins != nullptr, file se_sdk/SEPin.cpp, line 57"},
    {"LargestLineNumber", "index < count", "module/Module.cpp", 2147483647,
     "Assertion failed: index < count, file module/Module.cpp, line 2147483647"},
    {"EmptyTexts", "", "", 0, "Assertion failed: , file , line 0"},
};

// Names the case in test listings (ctest shows "Cases/FailedCheckReport.*/KitCheck").
void PrintTo(const FailedCheckCase& check, std::ostream* out) { *out << check.name; }

class FailedCheckReport : public ::testing::TestWithParam<FailedCheckCase> {};

// The message is assembled exactly, the process ends with code 3.
TEST_P(FailedCheckReport, ShowsMessageThenEndsWithCode3) {
    const FailedCheckCase& check = GetParam();
    EXPECT_EXIT(SeCheckFailed(check.condition, check.file, check.line), ExitedWithCode(3),
                StrEq(ExpectedStandardError(check.message)));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedCheckReport, ::testing::ValuesIn(kFailedChecks));

constexpr int kFailingCheckLine = __LINE__ + 1;
void FailCheckOnKnownLine() { SE_CHECK(1 + 1 == 3, "1 + 1 == 3"); }

// SE_CHECK passes its text, this file's project-relative path and its line.
TEST(SeCheck, FailingConditionReportsTextFileAndLine) {
    EXPECT_EXIT(FailCheckOnKnownLine(), ExitedWithCode(3),
                StrEq(ExpectedStandardError(
                    "Assertion failed: 1 + 1 == 3, file tests/unit/test_check_report.cpp, line " +
                    std::to_string(kFailingCheckLine))));
}

// A holding condition is evaluated once and the program goes on.
TEST(SeCheck, HoldingConditionIsEvaluatedOnceAndPasses) {
    int evaluations = 0;
    SE_CHECK(++evaluations == 1, "++evaluations == 1");
    EXPECT_EQ(evaluations, 1);
}

}  // namespace
