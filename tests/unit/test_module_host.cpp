// The queue module inside a host: pin reactions, the Output status, the
// choice of block routine and the sleep countdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "alloc_counter.h"
#include "hosted_queue.h"

namespace unit {
namespace {

using ::testing::ElementsAre;

// The hosted queue, and what it asked of the host.
struct HostedModule : HostedQueue {
    using HostedQueue::HostedQueue;

    size_t Sleeps() const { return host.CallsOf(HostSleep).size(); }
    // Checks the pin of each status call as well as collecting its value, so a status sent to a
    // pin other than Output fails the test that asks, whatever list it expects.
    std::vector<int32_t> StatusesSent() const {
        std::vector<int32_t> statuses;
        for (const HostCall& call : host.CallsOf(HostSetPinStatus)) {
            EXPECT_EQ(call.index, PinOutput);
            statuses.push_back(call.value);
        }
        return statuses;
    }
    // Tells which routine is installed, not what the pins say. A third routine would make both
    // this and Streaming() false, which is why the status tests check the two together.
    bool Static() const { return m.CurrentProcess() == SE_ROUTINE(Module::ProcessStatic); }
    bool Streaming() const {
        return m.CurrentProcess() == SE_ROUTINE(Module::ProcessStreaming);
    }
};


// A newly opened module runs the streaming routine before a pin has reported anything. It counts
// no frames towards sleep there, so two full blocks pass without a request to the host.
TEST(ModuleInHost, StreamsAfterOpenWithoutStatusOrSleep) {
    HostedModule f;
    EXPECT_TRUE(f.Streaming());
    f.Block(1024);
    f.Block(1024);
    EXPECT_EQ(f.Sleeps(), 0u);
    EXPECT_TRUE(f.StatusesSent().empty());
}

TEST(ModuleInHost, StaticChangeReportsStaticAtItsTimeAndCountsDown) {
    HostedModule f(6, 4096);
    // Set before the change is handled, because a static change starts the countdown from the
    // block size in force at that moment.
    f.m.SetBlockSize(512);
    f.Add(PinChange(5000, PinNext, StatusStatic, 0));
    f.Block(1024);
    const std::vector<HostCall> statuses = f.host.CallsOf(HostSetPinStatus);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].index, PinOutput);
    EXPECT_EQ(statuses[0].value, StatusStatic);
    // The status carries the time of the change, not the start or end of the block in which it is
    // handled.
    EXPECT_EQ(statuses[0].ptr, 5000);
    EXPECT_TRUE(f.Static());
    // The block runs from 4096 to 5120 and the change falls at 5000, so 120 static frames follow
    // it: 512 - 120 = 392.
    EXPECT_EQ(f.m.m_sleep.Countdown(), 512 - (4096 + 1024 - 5000));
}

struct StatusCase {
    const char* name;
    std::vector<SeEventRecord> changes;  // all at time 0, in order
    std::vector<int32_t> statuses;       // Output statuses sent, in order
    bool static_routine;                 // the routine installed at the end
};

// Each pin change sends one status, even when it repeats the last: Clear at rest while Input
// streams sends streaming a second time. Input, Next and Clear count as inputs, while a change on
// Queue Length or on Output itself sends static. Idle counts as not streaming.
TEST(ModuleInHost, OutputStatusFollowsTheStreamingInputs) {
    const StatusCase cases[] = {
        {"input streams, then Clear No",
         {PinChange(0, PinInput, StatusStreaming, 0), PinChange(0, PinClear, StatusStatic, 0)},
         {StatusStreaming, StatusStreaming}, false},
        {"Queue Length streaming alone is not an input",
         {FloatChange(0, PinQueueLength, StatusStreaming, 3.0f)}, {StatusStatic}, true},
        {"input stops streaming",
         {PinChange(0, PinInput, StatusStreaming, 0), PinChange(0, PinInput, StatusIdle, 0)},
         {StatusStreaming, StatusStatic}, true},
        {"Next streams", {PinChange(0, PinNext, StatusStreaming, 0)}, {StatusStreaming}, false},
        {"Clear streams", {PinChange(0, PinClear, StatusStreaming, 0)}, {StatusStreaming}, false},
        {"Output pin change", {PinChange(0, PinOutput, StatusStreaming, 0)}, {StatusStatic}, true},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostedModule f;
        for (const SeEventRecord& e : c.changes) f.Add(e);
        f.Block(16);
        EXPECT_EQ(f.StatusesSent(), c.statuses);
        EXPECT_EQ(f.Static(), c.static_routine);
        EXPECT_EQ(f.Streaming(), !c.static_routine);
    }
}

TEST(ModuleInHost, StreamingChangeLeavesTheCountdownAlone) {
    HostedModule f;
    // An arbitrary value that neither the 16 streaming frames nor the static change on Clear may
    // alter: with Input still streaming, that change does not restart the countdown.
    f.m.m_sleep.SetCountdown(77);
    f.Add(PinChange(0, PinInput, StatusStreaming, 0));
    f.Add(PinChange(0, PinClear, StatusStatic, 0));
    f.Block(16);
    EXPECT_EQ(f.m.m_sleep.Countdown(), 77);
}

struct LengthCase {
    float parameter;
    int32_t length;
};

// The fraction is dropped, not rounded, so 2.9 gives 2. What then lies below one, NaN and minus
// infinity included, becomes one, so the queue has at least one slot.
TEST(ModuleInHost, QueueLengthIsTruncatedAndRaisedToOne) {
    const LengthCase cases[] = {
        {3.9f, 3}, {2.9f, 2}, {0.7f, 1}, {0.5f, 1}, {-2.9f, 1}, {-4.0f, 1},
        {std::numeric_limits<float>::quiet_NaN(), 1}, {-std::numeric_limits<float>::infinity(), 1},
        {16.0f, 16},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.parameter);
        HostedModule f;
        f.Add(FloatChange(0, PinQueueLength, StatusStatic, c.parameter));
        f.Block(4);
        EXPECT_EQ(f.m.m_length, c.length);
        // Stays 2 for each row, whatever the new length is.
        EXPECT_EQ(f.m.m_prev_length, 2);
        EXPECT_NE(f.m.m_slots, nullptr);
    }
}

TEST(ModuleInHost, LengthBeyondTheIntegerRangeIsClampedAndAFailedBufferKeepsTheOld) {
    HostedModule f;
    f.Add(FloatChange(0, PinQueueLength, StatusStatic, 4.0f));
    f.Block(4);
    // Kept to show that the failed change leaves the very same buffer in place, not a new one of
    // equal length.
    float* const slots = f.m.m_slots;
    FailAllocationsFrom(1u << 20);  // nothing near 2^31 slots can be had
    f.Add(FloatChange(4, PinQueueLength, StatusStatic, 1e10f));
    f.Block(4);
    // Ends the failures before the checks, so that they cover only the block with the oversized
    // length.
    FailAllocationsFrom(0);
    EXPECT_EQ(f.m.m_slots, slots);
    EXPECT_EQ(f.m.m_length, 4);
    // The parameter keeps what the pin asked for while the length in use stays at 4, so after a
    // failed allocation the two differ.
    EXPECT_EQ(f.m.m_length_param, 1e10f);
}

TEST(ModuleInHost, ClearBeforeAnythingResetsIndicesWithoutABuffer) {
    HostedModule f;
    f.m.m_output_value = 3.0f;
    f.Add(PinChange(0, PinClear, StatusStatic, 1));
    f.Block(4);
    EXPECT_EQ(f.m.m_slots, nullptr);
    EXPECT_EQ(f.m.m_output_value, 0.0f);
    EXPECT_EQ(f.m.m_read, 0);
    // After a reset the write index stands one ahead of the read index, even with no buffer
    // allocated yet.
    EXPECT_EQ(f.m.m_write, 1);
    EXPECT_EQ(f.m.m_clear, 1);
}

TEST(ModuleInHost, ClearNoLeavesTheQueue) {
    HostedModule f;
    f.Add(FloatChange(0, PinQueueLength, StatusStatic, 3.0f));
    f.Block(4);
    // Planted directly in the buffer as a marker, which a clear would wipe.
    f.m.m_slots[1] = 5.0f;
    f.Add(PinChange(4, PinClear, StatusStatic, 0));
    f.Block(4);
    EXPECT_EQ(f.m.m_slots[1], 5.0f);
}

// The queue gives the host 300 bytes and takes a cut name as it is: its
// first 299 bytes, the name its files have always been saved under.
TEST(ModuleInHost, FileNameIsCopiedWithinItsCapacityAndACutNameIsKept) {
    struct Case {
        const char* name;
        bool host_fills_buffer;  // a faulty host: 300 bytes, no zero
    };
    const Case cases[] = {{"a host that cuts a longer name", false},
                          {"a host that writes no zero", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedModule f;
        f.host.text = std::string(400, 'x');
        f.host.fill_whole_capacity = c.host_fills_buffer;
        f.Add(PinChange(0, PinFileName, StatusStatic, 0));
        f.Block(4);
        const std::vector<HostCall> copies = f.host.CallsOf(HostCopyPinText);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].index, PinFileName);
        EXPECT_EQ(copies[0].value, 300);
        EXPECT_EQ(copies[0].ptr, reinterpret_cast<intptr_t>(f.m.m_file_name));
        // With the second host all 300 bytes arrive as x, so the zero at index 299 has to come
        // from the module.
        EXPECT_EQ(std::strlen(f.m.m_file_name), 299u);
        // The data file holds a full name with its folder, so only the last part is compared.
        EXPECT_EQ(std::filesystem::path(f.m.m_data_file.Name()).filename().string(),
                  std::string(299, 'x'));
        EXPECT_NE(f.m.m_slots, nullptr);  // the load made a buffer though no file exists
    }
}

// ---- Sleeping ----

TEST(ModuleSleep, AskedAtTheEndOfTheFirstFullBlockAndEveryBlockAfter) {
    HostedModule f;
    f.Add(PinChange(0, PinNext, StatusStatic, 0));
    // The change at time 0 starts the countdown at 1024. After 1023 frames one is left, and the
    // next frame brings it to zero, where sleep is asked.
    f.Block(1023);
    EXPECT_EQ(f.Sleeps(), 0u);
    f.Block(1);
    EXPECT_EQ(f.Sleeps(), 1u);
    f.Block(1024);
    f.Block(1024);
    EXPECT_EQ(f.Sleeps(), 3u);
}

TEST(ModuleSleep, QueuedEventHoldsSleepBack) {
    HostedModule f;
    f.Add(PinChange(0, PinNext, StatusStatic, 0));
    f.Add(SeEventRecord{1100, EventMessage, 0, 0, 0});
    f.Block(1024);
    f.Block(50);
    // The count goes on below zero while the message waits: 1024 - 1074 = -50. Only the request is
    // held back, so it can follow as soon as the queue is empty.
    EXPECT_EQ(f.m.m_sleep.Countdown(), -50);
    EXPECT_EQ(f.Sleeps(), 0u);
    f.Block(100);  // runs to 1100 (-76), the message, then 74 frames with nothing queued
    EXPECT_EQ(f.Sleeps(), 1u);
    EXPECT_EQ(f.m.m_sleep.Countdown(), -150);
}

TEST(ModuleSleep, StaticPinChangeRestartsTheCountdown) {
    HostedModule f;
    f.Add(PinChange(0, PinNext, StatusStatic, 0));
    f.Add(PinChange(1100, PinNext, StatusStatic, 0));
    // Covers frames 0 to 1099, so the change at 1100 is still queued at its end. The count is then
    // -76, but the waiting event holds the request back.
    f.Block(1100);
    EXPECT_EQ(f.Sleeps(), 0u);
    f.Block(100);
    EXPECT_EQ(f.m.m_sleep.Countdown(), 1024 - 100);
    EXPECT_EQ(f.Sleeps(), 0u);
}

TEST(ModuleSleep, CountdownStopsAtTheBottomOfItsRange) {
    HostedModule f;
    f.Add(PinChange(0, PinNext, StatusStatic, 0));
    f.Block(4);
    f.m.m_sleep.SetCountdown(std::numeric_limits<int32_t>::min() + 10);
    // A plain subtraction would end 90 below the smallest int32_t, which is signed overflow. The
    // count has to stop at the limit, where sleep is still asked.
    f.Block(100);
    EXPECT_EQ(f.m.m_sleep.Countdown(), std::numeric_limits<int32_t>::min());
    EXPECT_GE(f.Sleeps(), 1u);
}

TEST(ModuleInHost, FewerPinsThanDescribedSendNoStatusForAMissingOutput) {
    // Three pins: no Clear either; four: every input, and no Output.
    for (int32_t pins : {3, 4}) {
        SCOPED_TRACE(pins);
        HostedModule f(pins);
        f.Add(PinChange(0, PinNext, StatusStreaming, 0));
        f.Block(4);
        EXPECT_TRUE(f.StatusesSent().empty());
        // The missing Output silences the status alone; the routine still follows Next.
        EXPECT_TRUE(f.Streaming());
        f.Add(PinChange(4, PinNext, StatusIdle, 0));
        f.Block(4);
        EXPECT_TRUE(f.StatusesSent().empty());
        EXPECT_TRUE(f.Static());
    }
}

TEST(ModuleInHost, BlockProcessingWithoutPinChangesAllocatesNothing) {
    HostedModule f;
    f.Add(PinChange(0, PinInput, StatusStreaming, 0));  // streaming: no host requests
    f.Add(FloatChange(0, PinQueueLength, StatusStatic, 8.0f));
    f.Block(16);
    std::vector<float>& next = f.host.Buffer(PinNext);
    // Three frames low, then three high, give a rising edge every six frames, so the blocks do
    // queue work and not just idle.
    for (size_t i = 0; i < next.size(); ++i) next[i] = (i / 3) % 2 ? 1.0f : 0.0f;
    // Taken after the first block has handled both changes, so the buffer for eight slots and the
    // host's records of those calls are not counted.
    const int64_t before = TotalAllocations();
    for (int i = 0; i < 50; ++i) f.Block(4096);
    EXPECT_EQ(TotalAllocations(), before);
}

}  // namespace
}  // namespace unit
