// The answers to the host's requests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "ModuleUnderTest.h"

namespace protocol_test {
namespace {

// What a request's pointer argument points to.
enum class Pointee { Nothing, PinRecord, ModuleRecord, MessageEvent, Scratch };

// One row of the request table: the arguments to send and what must come back. A row names the
// kind of its pointer argument instead of holding an address, because the objects pointed to are
// locals of the test and are built anew for each row.
struct RequestCase {
    const char* name;
    int32_t code;
    int32_t index;
    int32_t value;
    Pointee pointee;
    float opt;
    int32_t answer;
    bool asks_host;  // whether the request itself makes the instance call the host
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RequestCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

// The two ends of the code's range, for a dispatch that compares or subtracts codes: neither may
// overflow into a known request.
constexpr int32_t kMinCode = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxCode = std::numeric_limits<int32_t>::max();

// Rows for unknown codes expect 0 and an untouched scratch buffer. Those beside a named code are
// computed from it, so they follow if its number changes; a new request that takes such a
// neighbouring code needs its row changed here too. A negative block size gets the same 0 as a
// good one, so that answer does not tell the two apart. PinDescriptionRefused asks for index 6,
// one past the last of the six pins, 0 to 5.
const RequestCase kRequestCases[] = {
    {"Open", RequestOpen, 0, 0, Pointee::Nothing, 0.0f, 0, true},
    {"Close", RequestClose, 0, 0, Pointee::Nothing, 0.0f, 1, false},
    {"SetSampleRate", RequestSetSampleRate, 0, 7, Pointee::Nothing, 48000.0f, 0, false},
    {"SetBlockSize", RequestSetBlockSize, 0, 256, Pointee::Nothing, 0.0f, 0, false},
    {"SetBlockSizeNegative", RequestSetBlockSize, 0, -5, Pointee::Nothing, 0.0f, 0, false},
    {"Query4", RequestQuery4, 0, 0, Pointee::Scratch, 0.0f, 0, false},
    {"Query4Null", RequestQuery4, 0, 0, Pointee::Nothing, 0.0f, 0, false},
    {"Query5", RequestQuery5, 0, 0, Pointee::Scratch, 0.0f, 0, false},
    {"Query5Null", RequestQuery5, 0, 0, Pointee::Nothing, 0.0f, 0, false},
    {"PinDescription", RequestPinDescription, 0, 0, Pointee::PinRecord, 0.0f, 1, false},
    {"PinDescriptionRefused", RequestPinDescription, 6, 0, Pointee::PinRecord, 0.0f, 0, false},
    {"AddEvent", RequestAddEvent, 0, 0, Pointee::MessageEvent, 0.0f, 0, false},
    {"Resume", RequestResume, 0, 0, Pointee::Nothing, 0.0f, 0, true},
    {"ModuleDescription", RequestModuleDescription, 0, 0, Pointee::ModuleRecord, 0.0f, 1, false},
    {"IsIdle", RequestIsIdle, 0, 0, Pointee::Nothing, 0.0f, 1, false},
    {"SdkVersion", RequestSdkVersion, 0, 0, Pointee::Nothing, 0.0f, 1000, false},
    // A fresh queue keeps nothing yet: nothing to write, and done.
    {"SaveData", RequestSaveData, 0, 0, Pointee::Scratch, 0.0f, 1, false},
    {"HostFeatures", RequestHostFeatures, 0, HostFeatureReports, Pointee::Nothing, 0.0f, 0, false},
    {"HostFeaturesAll", RequestHostFeatures, 0, -1, Pointee::Scratch, 0.0f, 0, false},
    // The kit's extensions beside it, and a host code sent as a request.
    {"KitCodeBelow", RequestSaveData - 1, 0, 1, Pointee::Scratch, 0.0f, 0, false},
    {"KitCodeAbove", RequestHostFeatures + 1, 0, 1, Pointee::Scratch, 0.0f, 0, false},
    {"HostReportAsARequest", HostReport, 0, ReportError, Pointee::Scratch, 0.0f, 0, false},
    {"Code12", 12, 0, 0, Pointee::Scratch, 0.0f, 0, false},
    {"KitExtensionsBase", 0x53450000, 0, 0, Pointee::Scratch, 0.0f, 0, false},
    {"AfterSaveData", RequestSaveData + 1, 0, 0, Pointee::Scratch, 0.0f, 0, false},
    {"CodeMinus1", -1, 0, 0, Pointee::Scratch, 0.0f, 0, false},
    {"LowestCode", kMinCode, 0, 0, Pointee::Scratch, 0.0f, 0, false},
    {"HighestCode", kMaxCode, 0, 0, Pointee::Scratch, 0.0f, 0, false},
};

// Holds no state: the test body makes the instance, so no row sees the effects of another.
class RequestAnswer : public ::testing::TestWithParam<RequestCase> {};

// Each request code, sent to a fresh instance, gives its documented answer;
// only Open and Resume make the instance ask the host anything.
TEST_P(RequestAnswer, FreshInstanceAnswers) {
    const RequestCase& c = GetParam();
    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);

    alignas(8) unsigned char scratch[256] = {};
    PinDescription pin{};
    ModuleDescription module{};
    SeEventRecord event{0, EventMessage, 1, 2, 0};
    void* pointer = nullptr;
    // Pointee::Nothing leaves the pointer null, which is how Query4Null differs from Query4.
    switch (c.pointee) {
        case Pointee::Nothing: break;
        case Pointee::PinRecord: pointer = &pin; break;
        case Pointee::ModuleRecord: pointer = &module; break;
        case Pointee::MessageEvent: pointer = &event; break;
        case Pointee::Scratch: pointer = scratch; break;
    }
    EXPECT_EQ(instance->Request(c.code, c.index, c.value, pointer, c.opt), c.answer);
    // The list is not cleared before the request, so a row with false also demands that making the
    // instance sent the host nothing.
    EXPECT_EQ(!instance->Requests().empty(), c.asks_host);
    // The buffer began as zeros, so a nonzero byte written anywhere in its 256 shows here; writing
    // a zero would not.
    if (c.pointee == Pointee::Scratch) {
        const unsigned char zeros[sizeof scratch] = {};
        EXPECT_EQ(std::memcmp(scratch, zeros, sizeof scratch), 0) << "scratch written";
    }
    // Close ends the instance, so nothing may be asked of it afterwards.
    if (c.code != RequestClose) {
        // Only a queued event makes the instance busy.
        EXPECT_EQ(instance->IsIdle(), c.code == RequestAddEvent ? 0 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestAnswer, ::testing::ValuesIn(kRequestCases),
                         CaseName());

struct VersionMoment {
    const char* name;
    // Must leave the instance open to requests: the test goes on using it, so a step here may not
    // close it.
    std::function<void(sehost::HostedInstance&)> bring_there;
};

void PrintTo(const VersionMoment& moment, std::ostream* out) {
    *out << moment.name;
}

class SdkVersionAnytime : public ::testing::TestWithParam<VersionMoment> {};

// RequestSdkVersion answers 1000 at every stage of an instance's life, and
// whatever its other arguments.
TEST_P(SdkVersionAnytime, AnswersThousand) {
    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    GetParam().bring_there(*instance);
    EXPECT_EQ(instance->SdkVersion(), 1000);
    // Nonzero data, an odd index and a NaN: an answer that depended on an argument would differ
    // from the plain call just before.
    int junk[4] = {-1, -1, -1, -1};
    EXPECT_EQ(instance->Request(RequestSdkVersion, -7, 99, junk, std::nanf("")), 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SdkVersionAnytime,
    ::testing::Values(
        VersionMoment{"Fresh", [](sehost::HostedInstance&) {}},
        VersionMoment{"Configured",
                      [](sehost::HostedInstance& i) {
                          // Set without an Open, so the version is asked of an instance that was
                          // configured but never opened.
                          i.SetSampleRate(96000.0f);
                          i.SetBlockSize(32);
                      }},
        VersionMoment{"Opened", [](sehost::HostedInstance& i) { i.Open(); }},
        VersionMoment{"EventQueued",
                      [](sehost::HostedInstance& i) {
                          i.Open();
                          // No block runs after this, so the change is still waiting when the
                          // version is asked.
                          i.SetFloat(kQueueLength, 4.0f, 1000);
                      }},
        VersionMoment{"AfterBlocks",
                      [](sehost::HostedInstance& i) {
                          i.Open();
                          // With the clock starting at 0, time 10 falls within the first block's
                          // frames 0 to 63, so the second block runs after the change has been
                          // taken.
                          i.SetFloat(kQueueLength, 4.0f, 10);
                          i.RunBlock(0, 64);
                          i.RunBlock(0, 64);
                      }}),
    CaseName());

}  // namespace
}  // namespace protocol_test
