// Pins, events and blocks as a host sees them: what lands in the sample
// blocks and the pins' variables, and which requests come back, and when.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "ModuleUnderTest.h"
#include "tests/support/ScratchFiles.h"

namespace protocol_test {
namespace {

using Markers = std::vector<HandledMarker>;

std::vector<int32_t> Statuses(const sehost::HostedInstance& instance) {
    std::vector<int32_t> statuses;
    for (const auto& request : instance.RequestsWithCode(HostSetPinStatus)) {
        EXPECT_EQ(request.index, kOutput);
        statuses.push_back(request.value);
    }
    return statuses;
}

std::vector<uint32_t> StatusTimes(const sehost::HostedInstance& instance) {
    std::vector<uint32_t> times;
    for (const auto& request : instance.RequestsWithCode(HostSetPinStatus)) {
        times.push_back(request.Time());
    }
    return times;
}

void Fill(std::span<float> samples, size_t from, size_t to, float value) {
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(from),
              samples.begin() + static_cast<std::ptrdiff_t>(to), value);
}

using EventsAndBlocks = InstanceTest;

// Before RequestOpen the block routine is the empty one: the host's sample
// blocks keep what they held, and the instance asks the host nothing. After
// the open the module writes its Output.
TEST_F(EventsAndBlocks, BlockBeforeOpenProducesNothing) {
    auto output = instance->Samples(kOutput);
    std::fill(output.begin(), output.end(), 7.5f);
    ASSERT_TRUE(instance->RunBlock(0, 64));
    EXPECT_EQ(output[0], 7.5f);
    EXPECT_EQ(output[63], 7.5f);
    EXPECT_TRUE(instance->Requests().empty());

    OpenAt(64);
    ASSERT_TRUE(instance->RunBlock(0, 64));
    EXPECT_EQ(output[0], 0.0f);
    EXPECT_EQ(output[63], 0.0f);
    EXPECT_EQ(output[64], 7.5f);
}

// Open takes the clock and then the pin count from the host, and nothing
// more: every pin of the module has a variable, so no sample block is asked
// for, whatever count the host gives.
TEST_F(EventsAndBlocks, OpenAsksForClockAndPinCountOnly) {
    for (const int32_t count : {6, 8, 4, 0}) {
        SCOPED_TRACE("pin count " + std::to_string(count));
        auto fresh = NewInstance();
        ASSERT_NE(fresh, nullptr);
        fresh->SetPinCount(count);
        ASSERT_EQ(fresh->Open(), 0);
        const auto& requests = fresh->Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].code, HostGetSampleClock);
        EXPECT_EQ(requests[1].code, HostGetPinCount);
        EXPECT_EQ(requests[1].answer, count);
    }
}

// A block runs at the host's offset: frames outside the run stay untouched.
TEST_F(EventsAndBlocks, RunWritesOnlyItsOwnFrames) {
    OpenAt(0);
    auto output = instance->Samples(kOutput);
    std::fill(output.begin(), output.end(), 7.5f);
    ASSERT_TRUE(instance->RunBlock(100, 50));
    EXPECT_EQ(output[99], 7.5f);
    EXPECT_EQ(output[100], 0.0f);
    EXPECT_EQ(output[149], 0.0f);
    EXPECT_EQ(output[150], 7.5f);
}

// Clock 100, a block of 64 frames, events at 110 and 130: each takes effect
// exactly at its frame (Clear zeroes the Output from there on); an event at
// 164, the block's end, waits for the next block and is handled before its
// first frame.
TEST_F(EventsAndBlocks, BlockSplitsAtEventTimes) {
    OpenAt(100);
    auto input = instance->Samples(kInput);
    auto next = instance->Samples(kNext);
    auto output = instance->Samples(kOutput);
    Fill(input, 0, 64, 0.75f);
    // Rising edges of Next at frames 5 and 25: a queue of length 1 shows the
    // Input of each step from that frame on.
    Fill(next, 5, 20, 1.0f);
    Fill(next, 25, 64, 1.0f);
    instance->SetFloat(kQueueLength, 1.0f, 100);
    instance->SetChoice(kClear, 1, 110);
    instance->SetChoice(kClear, 1, 130);
    instance->SetChoice(kClear, 1, 164);
    ASSERT_TRUE(instance->RunBlock(0, 64));

    std::vector<float> expected(64, 0.0f);
    Fill(expected, 5, 10, 0.75f);
    Fill(expected, 25, 30, 0.75f);
    EXPECT_EQ(std::vector<float>(output.begin(), output.begin() + 64), expected);
    EXPECT_EQ(StatusTimes(*instance), (std::vector<uint32_t>{100, 110, 130}));
    EXPECT_EQ(instance->IsIdle(), 0);

    ASSERT_TRUE(instance->RunBlock(0, 8));
    EXPECT_EQ(StatusTimes(*instance), (std::vector<uint32_t>{100, 110, 130, 164}));
    EXPECT_EQ(instance->IsIdle(), 1);
}

// Events with equal stamps are handled in their order of arrival, with no
// frame between them; an earlier event added last goes before them all.
TEST_F(EventsAndBlocks, EqualStampsKeepArrivalOrder) {
    OpenAt(100);
    SendMarker(*instance, 1, 200);
    SendMarker(*instance, 2, 200);
    SendMarker(*instance, 3, 200);
    SendMarker(*instance, 4, 150);
    ASSERT_TRUE(instance->RunBlock(0, 128));
    EXPECT_EQ(HandledMarkers(*instance), (Markers{{4, 150}, {1, 200}, {2, 200}, {3, 200}}));
}

// Resume takes the host's clock; events that fell behind it move up to it,
// in their order, and are handled at the start of the next block, while a
// later event keeps its time.
TEST_F(EventsAndBlocks, ResumeRaisesStaleEventsToTheHostClock) {
    OpenAt(0);
    SendMarker(*instance, 1, 400);
    SendMarker(*instance, 2, 490);
    SendMarker(*instance, 3, 600);
    instance->SetSampleClock(500);
    ASSERT_EQ(instance->Resume(), 0);
    EXPECT_EQ(instance->RequestsWithCode(HostGetSampleClock).size(), 1u);
    ASSERT_TRUE(instance->RunBlock(0, 64));
    EXPECT_EQ(HandledMarkers(*instance), (Markers{{1, 500}, {2, 500}}));
    EXPECT_EQ(instance->IsIdle(), 0);
    ASSERT_TRUE(instance->RunBlock(0, 64));
    EXPECT_EQ(HandledMarkers(*instance), (Markers{{1, 500}, {2, 500}, {3, 600}}));
}

// The idle test answers whether any event waits: not while one is queued,
// even across blocks that end before its time, again once it is handled.
TEST_F(EventsAndBlocks, IdleWhileNoEventWaits) {
    OpenAt(0);
    EXPECT_EQ(instance->IsIdle(), 1);
    SendMarker(*instance, 1, 10);
    EXPECT_EQ(instance->IsIdle(), 0);
    ASSERT_TRUE(instance->RunBlock(0, 10));
    EXPECT_EQ(instance->IsIdle(), 0);
    EXPECT_TRUE(HandledMarkers(*instance).empty());
    ASSERT_TRUE(instance->RunBlock(0, 1));
    EXPECT_EQ(instance->IsIdle(), 1);
    EXPECT_EQ(HandledMarkers(*instance), (Markers{{1, 10}}));
}

class UnhandledEventKind : public ::testing::TestWithParam<int32_t> {};

// Messages (which the module ignores) and unknown kinds of event are
// consumed at their time with no effect the host could see.
TEST_P(UnhandledEventKind, ConsumedWithoutEffect) {
    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->Open(), 0);
    instance->ClearRequests();
    ASSERT_EQ(instance->AddEvent(SeEventRecord{10, GetParam(), kQueueLength, 0x40400000, 3}), 0);
    EXPECT_EQ(instance->IsIdle(), 0);
    ASSERT_TRUE(instance->RunBlock(0, 32));
    EXPECT_EQ(instance->IsIdle(), 1);
    EXPECT_TRUE(instance->Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(EventsAndBlocks, UnhandledEventKind,
                         ::testing::Values(EventMessage, 1, 4, 6, 99, -1));

// The host's record is copied during RequestAddEvent: changing it afterwards
// changes nothing.
TEST_F(EventsAndBlocks, EventRecordIsCopiedAtOnce) {
    OpenAt(0);
    SeEventRecord event{20, EventPinChange, StatusStatic, 7, kFileName};
    instance->SetPinText(kFileName, kUnusableFileName);
    ASSERT_EQ(instance->Request(RequestAddEvent, 0, 0, &event), 0);
    event = SeEventRecord{5, EventPinChange, StatusStatic, 9, kFileName};
    ASSERT_TRUE(instance->RunBlock(0, 32));
    EXPECT_EQ(HandledMarkers(*instance), (Markers{{7, 20}}));
}

// A pin-change value lands in the pin's variable at the datatype's width: a
// float's 32 bits unchanged, a choice's low 16 bits only; audio and text
// pins store nothing there.
struct StoredValue {
    const char* name;
    int32_t pin;
    int32_t value;
    bool pointer_sized;  // the variable holds an address
    bool unchanged;      // the variable keeps what it held
    uint64_t expected;   // when changed
};

void PrintTo(const StoredValue& c, std::ostream* out) {
    *out << c.name;
}

class PinVariable : public ::testing::TestWithParam<StoredValue> {};

TEST_P(PinVariable, HoldsTheValueAtItsWidth) {
    const StoredValue& c = GetParam();
    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    instance->SetPinText(kFileName, kUnusableFileName);
    ASSERT_EQ(instance->Open(), 0);
    void* variable = instance->Pins()[c.pin].variable;
    auto read = [&] {
        uint64_t word = 0;
        std::memcpy(&word, variable, c.pointer_sized ? sizeof(void*) : 4);
        return word;
    };
    ASSERT_TRUE(instance->RunBlock(0, 4));
    const uint64_t before = read();
    instance->SendPinChange(c.pin, StatusStatic, c.value, 4);
    ASSERT_TRUE(instance->RunBlock(0, 4));
    EXPECT_EQ(read(), c.unchanged ? before : c.expected);
    EXPECT_EQ(instance->RequestsWithCode(HostSetPinStatus).size(), 1u) << "module not notified";
}

INSTANTIATE_TEST_SUITE_P(
    EventsAndBlocks, PinVariable,
    ::testing::Values(
        StoredValue{"FloatBitsUnchanged", kQueueLength, 0x40A00001, false, false, 0x40A00001},
        StoredValue{"FloatNegativeZero", kQueueLength, static_cast<int32_t>(0x80000000u), false,
                    false, 0x80000000u},
        StoredValue{"ChoiceLowHalfOnly", kClear, 0x00050001, false, false, 1},
        StoredValue{"ChoiceHighBitsDropped", kClear, static_cast<int32_t>(0xFFFF0000u), false,
                    false, 0},
        StoredValue{"AudioStoresNothing", kInput, 1234, true, true, 0},
        StoredValue{"TextStoresNothing", kFileName, 1234, true, true, 0}),
    CaseName());

// A text pin's change reaches the host first as HostTextPinUpdate with the
// event's value, then the module copies the text (pin 2, 300 bytes).
TEST_F(EventsAndBlocks, TextChangeUpdatesHostBeforeCopyingText) {
    OpenAt(0);
    SendMarker(*instance, 42, 0);
    ASSERT_TRUE(instance->RunBlock(0, 8));
    const auto& requests = instance->Requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].code, HostTextPinUpdate);
    EXPECT_EQ(requests[0].index, kFileName);
    EXPECT_EQ(requests[0].value, 42);
    EXPECT_EQ(requests[1].code, HostCopyPinText);
    EXPECT_EQ(requests[1].index, kFileName);
    EXPECT_EQ(requests[1].value, 300);
    EXPECT_EQ(requests[1].answer, 1);
}

// The text that HostCopyPinText hands over is the name the module uses: the
// close saves the (empty, length 2) queue into exactly that file.
TEST_F(EventsAndBlocks, CopiedTextNamesTheDataFile) {
    const auto directory = std::filesystem::temp_directory_path() / "se-protocol-tests";
    std::filesystem::create_directories(directory);
    // Unique, since the builds of every preset may run this test at once.
    const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
    const auto file = directory / ("copied-name-" + std::to_string(sizeof(void*)) + "-" +
                                   std::to_string(stamp) + ".txt");
    std::filesystem::remove(file);
    OpenAt(0);
    instance->SetText(kFileName, file.string(), 0);
    ASSERT_TRUE(instance->RunBlock(0, 8));
    ASSERT_EQ(instance->Close(), 1);

    EXPECT_EQ(test_support::ReadBytes(file), "0, 0.000000, 0.000000\r\n");
    std::filesystem::remove(file);
}

// Pin statuses persist between changes: a streaming input keeps the Output
// streaming through a static change of another input; a static change falls
// back, so only streaming inputs count; Queue Length is never looked at.
struct StatusStep {
    int32_t pin;
    int32_t status;
};

struct StatusCase {
    const char* name;
    std::vector<StatusStep> steps;
    std::vector<int32_t> reported;
};

void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.name;
}

class OutputStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(OutputStatus, FollowsTheInputStatuses) {
    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->Open(), 0);
    uint32_t time = 0;
    for (const StatusStep& step : GetParam().steps) {
        // Clear stays "No" and Queue Length at its default.
        const int32_t value = step.pin == kQueueLength ? std::bit_cast<int32_t>(2.0f) : 0;
        instance->SendPinChange(step.pin, step.status, value, time);
        time += 4;
    }
    ASSERT_TRUE(instance->RunBlock(0, static_cast<int32_t>(time) + 4));
    EXPECT_EQ(Statuses(*instance), GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(
    EventsAndBlocks, OutputStatus,
    ::testing::Values(
        StatusCase{"StaticChangeAlone", {{kNext, StatusStatic}}, {StatusStatic}},
        StatusCase{"StreamingInputThenStaticClear",
                   {{kInput, StatusStreaming}, {kClear, StatusStatic}},
                   {StatusStreaming, StatusStreaming}},
        StatusCase{"StreamingInputStops",
                   {{kInput, StatusStreaming}, {kInput, StatusIdle}},
                   {StatusStreaming, StatusStatic}},
        StatusCase{"StreamingInputTurnsStatic",
                   {{kInput, StatusStreaming}, {kInput, StatusStatic}, {kClear, StatusStatic}},
                   {StatusStreaming, StatusStatic, StatusStatic}},
        StatusCase{"StreamingQueueLengthIsNotAnInput",
                   {{kQueueLength, StatusStreaming}},
                   {StatusStatic}},
        StatusCase{"StreamingClear", {{kClear, StatusStreaming}}, {StatusStreaming}}),
    CaseName());

// The block size set by the host is how long a static instance waits before
// it asks to sleep; an event still queued keeps it from asking.
struct SleepCase {
    const char* name;
    int32_t block_size;
    int32_t frames_per_run;
    int runs;
    std::vector<int> runs_that_ask;  // 1-based
};

void PrintTo(const SleepCase& c, std::ostream* out) {
    *out << c.name;
}

class SleepAfterBlockSize : public ::testing::TestWithParam<SleepCase> {};

TEST_P(SleepAfterBlockSize, AsksToSleepOnceTheCountdownEnds) {
    const SleepCase& c = GetParam();
    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->SetBlockSize(c.block_size), 0);
    ASSERT_EQ(instance->Open(), 0);
    instance->SetFloat(kQueueLength, 2.0f, 0);
    std::vector<int> asked;
    for (int run = 1; run <= c.runs; ++run) {
        instance->ClearRequests();
        ASSERT_TRUE(instance->RunBlock(0, c.frames_per_run));
        if (!instance->RequestsWithCode(HostSleep).empty()) asked.push_back(run);
    }
    EXPECT_EQ(asked, c.runs_that_ask);
}

INSTANTIATE_TEST_SUITE_P(
    EventsAndBlocks, SleepAfterBlockSize,
    ::testing::Values(SleepCase{"WholeBlock", 1024, 1024, 3, {1, 2, 3}},
                      SleepCase{"TwoRunsPerBlock", 100, 50, 4, {2, 3, 4}},
                      SleepCase{"NegativeBlockSize", -5, 16, 2, {1, 2}}),
    CaseName());

// A static change, and one more event 1100 frames later: the countdown runs
// out while the event waits, so no sleep is asked until it has been handled.
TEST_F(EventsAndBlocks, QueuedEventKeepsTheInstanceAwake) {
    ASSERT_EQ(instance->Open(), 0);
    instance->SetFloat(kQueueLength, 2.0f, 0);
    instance->SendMessage(1100, 0, 0);
    std::vector<uint32_t> sleep_after;
    for (int run = 0; run < 4; ++run) {
        instance->ClearRequests();
        ASSERT_TRUE(instance->RunBlock(0, 512));
        if (!instance->RequestsWithCode(HostSleep).empty()) {
            sleep_after.push_back(instance->SampleClock());
        }
    }
    EXPECT_EQ(sleep_after, (std::vector<uint32_t>{1536, 2048}));
}

}  // namespace
}  // namespace protocol_test
