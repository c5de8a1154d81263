// The kit's event queue and block processing: runs end exactly at event
// times, events are handled in time order, stale events are raised, and the
// host's contract is checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "probe_module.h"

namespace unit {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An opened probe with six float pins, the host clock at `clock`.
struct OpenedProbe {
    // The host's clock and pin count are set, and the host bound, before Open, so that opening
    // finds them in place; the tests rely on the probe's clock starting at `clock`.
    explicit OpenedProbe(uint32_t clock) : probe(&FakeHost::Callback) {
        host.clock = clock;
        host.pin_count = 6;
        host.Bind(probe);
        probe.DescribeFloats(6);
        probe.Open();
    }
    // Declared before the probe, so it is built first and destroyed last: the host still exists
    // while the probe's destructor runs.
    FakeHost host;
    ProbeModule probe;
};

// `value` is what the probe's log shows, so 'A' appears there as "message 65".
SeEventRecord Message(uint32_t time, int32_t value) {
    return SeEventRecord{time, EventMessage, value, 0, 0};
}

// The block covers clocks 100 to 163. The event at 110 ends the first run after 10 frames, the one
// at 130 the second after 20 more, and the last run takes the remaining 34.
TEST(KitBlocks, RunsEndExactlyAtEventTimes) {
    OpenedProbe f(100);
    f.probe.Add(PinChange(110, 1, StatusStatic, 0));
    f.probe.Add(PinChange(130, 2, StatusStatic, 0));
    f.probe.ProcessBlock(0, 64);
    EXPECT_THAT(f.probe.log, ElementsAre("run 0+10", "pin 1 @110", "run 10+20", "pin 2 @130",
                                         "run 30+34"));
    // The clock moves on after each run and not once per block, so the second run already sees
    // 110.
    EXPECT_EQ(f.probe.runs[1].clock, 110u);
    EXPECT_EQ(f.probe.SampleClock(), 164u);
}

// The offset shifts only the position in the buffers, not the time: 5 frames from clock 0 end at
// 256 + 5 = 261, and 11 of the 16 remain.
TEST(KitBlocks, OffsetsStartAtTheHostsOffset) {
    OpenedProbe f(0);
    f.probe.Add(PinChange(5, 0, StatusStatic, 0));
    f.probe.ProcessBlock(256, 16);
    EXPECT_THAT(f.probe.log, ElementsAre("run 256+5", "pin 0 @5", "run 261+11"));
}

// A block's end is exclusive: 100 + 64 = 164 is the first frame of the next block, where the event
// is handled before any frame is run.
TEST(KitBlocks, EventAtTheBlocksEndWaitsForTheNextBlock) {
    OpenedProbe f(100);
    f.probe.Add(PinChange(164, 3, StatusStatic, 0));
    f.probe.ProcessBlock(0, 64);
    EXPECT_THAT(f.probe.log, ElementsAre("run 0+64"));
    EXPECT_FALSE(f.probe.IsIdle());
    f.probe.ProcessBlock(0, 8);
    EXPECT_THAT(f.probe.log, ElementsAre("run 0+64", "pin 3 @164", "run 0+8"));
}

// An event 0 frames ahead must not cause an empty run: the log has no "run 0+0" before it.
TEST(KitBlocks, EventAtTheCurrentClockComesBeforeTheFirstFrame) {
    OpenedProbe f(100);
    f.probe.Add(PinChange(100, 4, StatusStatic, 0));
    f.probe.ProcessBlock(0, 32);
    EXPECT_THAT(f.probe.log, ElementsAre("pin 4 @100", "run 0+32"));
}

// D arrives last but is inserted ahead of the others, while A, B and C, all at 20, stay in the
// order they were added. An insertion before equal stamps would reverse them.
TEST(KitBlocks, EqualStampsKeepArrivalOrderAndEarlierComesFirst) {
    OpenedProbe f(0);
    f.probe.Add(Message(20, 'A'));
    f.probe.Add(Message(20, 'B'));
    f.probe.Add(Message(20, 'C'));
    f.probe.Add(Message(10, 'D'));
    f.probe.ProcessBlock(0, 30);
    EXPECT_THAT(f.probe.log,
                ElementsAre("run 0+10", "message 68 @10", "run 10+10", "message 65 @20",
                            "message 66 @20", "message 67 @20", "run 20+10"));
}

// Each change notes whether the queue was idle while it was handled. The first still sees the
// second waiting; the second sees an empty queue, which holds only if an event is taken off before
// its handler is called.
TEST(KitBlocks, TheHandledEventIsAlreadyUnlinked) {
    OpenedProbe f(0);
    EXPECT_EQ(f.probe.Dispatch(RequestIsIdle, 0, 0, nullptr, 0.0f), 1);
    f.probe.Add(PinChange(3, 1, StatusStatic, 0));
    f.probe.Add(PinChange(3, 2, StatusStatic, 0));
    EXPECT_EQ(f.probe.Dispatch(RequestIsIdle, 0, 0, nullptr, 0.0f), 0);
    f.probe.ProcessBlock(0, 8);
    ASSERT_EQ(f.probe.changes.size(), 2u);
    EXPECT_FALSE(f.probe.changes[0].idle);
    EXPECT_TRUE(f.probe.changes[1].idle);
}

// With the host at 500, the events at 400 and 490 are raised to 500 and keep their order. The one
// at 600 is still ahead and keeps its time, 100 frames into the block.
TEST(KitBlocks, ResumeRaisesStaleEventsToTheHostsClock) {
    OpenedProbe f(0);
    f.probe.Add(Message(400, 1));
    f.probe.Add(Message(490, 2));
    f.probe.Add(Message(600, 3));
    f.host.clock = 500;
    EXPECT_EQ(f.probe.Dispatch(RequestResume, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(f.probe.SampleClock(), 500u);
    f.probe.ProcessBlock(0, 200);
    EXPECT_THAT(f.probe.log, ElementsAre("message 1 @500", "message 2 @500", "run 0+100",
                                         "message 3 @600", "run 100+100"));
}

// Called through the record's function pointer, as a host would, on a module that was never
// opened. The 77 frames are still counted, and the host is not called at all.
TEST(KitBlocks, BlockBeforeOpenRunsTheEmptyRoutineAndAdvancesTheClock) {
    FakeHost host;
    SEModule_base base(&FakeHost::Callback);
    host.Bind(base);
    ModuleRecord* record = base.Record();
    record->block(record, 0, 77);
    EXPECT_EQ(base.SampleClock(), 77u);
    EXPECT_TRUE(host.calls.empty());
}

// The low half of 0x7654FFFE is 0xFFFE, which is -2 as a signed 16-bit number; the high half is
// dropped. The first value passes whole.
TEST(KitEvents, MessageCarriesTheLow16BitsOfValue2) {
    OpenedProbe f(0);
    f.probe.Add(SeEventRecord{5, EventMessage, -7, 0x7654FFFE, 0});
    f.probe.ProcessBlock(0, 10);
    ASSERT_EQ(f.probe.messages.size(), 1u);
    EXPECT_EQ(f.probe.messages[0].time_stamp, 5u);
    EXPECT_EQ(f.probe.messages[0].value, -7);
    EXPECT_EQ(f.probe.messages[0].value2, -2);
}

// With six pins the valid numbers are 0 to 5, so 6 and -1 lie just outside. Events without effect
// still split the block at their times, here 1 and 2.
TEST(KitEvents, UnknownKindsAndUncountedPinsAreConsumedWithoutEffect) {
    OpenedProbe f(0);
    f.probe.Add(SeEventRecord{1, 1, 0, 0, 0});
    f.probe.Add(SeEventRecord{1, 6, 0, 0, 0});
    f.probe.Add(PinChange(2, 6, StatusStatic, 1));
    f.probe.Add(PinChange(2, -1, StatusStatic, 1));
    f.probe.ProcessBlock(0, 4);
    EXPECT_TRUE(f.probe.changes.empty());
    EXPECT_TRUE(f.probe.IsIdle());
    EXPECT_THAT(f.probe.log, ElementsAre("run 0+1", "run 1+1", "run 2+2"));
}

int g_deferred_argument = 0;
void SE_CDECL RememberArgument(intptr_t argument) { g_deferred_argument = static_cast<int>(argument); }

TEST(KitEvents, DeferredCallRunsOnceAndNullIsConsumed) {
    OpenedProbe f(0);
    f.probe.runs.reserve(8);  // the runs are noted below without new blocks
    f.probe.log.reserve(8);
    g_deferred_argument = 0;
    const int64_t live_before = LiveAllocations();
    auto* call = new DeferredCall{1234, &RememberArgument};
    // The event carries the record's address as an integer, and the record now belongs to the
    // queue: the test must not delete it.
    f.probe.Add(SeEventRecord{3, EventDeferredCall, 0, 0, reinterpret_cast<intptr_t>(call)});
    f.probe.Add(SeEventRecord{4, EventDeferredCall, 0, 0, 0});
    f.probe.ProcessBlock(0, 8);
    EXPECT_EQ(g_deferred_argument, 1234);
    EXPECT_TRUE(f.probe.IsIdle());
    // The record went with its event, once handled.
    EXPECT_EQ(LiveAllocations(), live_before);
}

// The three blocks counted are two event copies and one deferred record. A second fixture, made
// after the first is deleted, gives the count without events; anything leaked by the first would
// still be included and make it higher.
TEST(KitEvents, EventsStillQueuedAreReleasedWithTheInstance) {
    auto* f = new OpenedProbe(0);
    const int64_t live_before = LiveAllocations();
    f->probe.Add(Message(50, 1));
    g_deferred_argument = 0;
    f->probe.Add(SeEventRecord{60, EventDeferredCall, 0, 0,
                               reinterpret_cast<intptr_t>(new DeferredCall{7, &RememberArgument})});
    EXPECT_EQ(LiveAllocations(), live_before + 3);
    const int64_t live_with_events = LiveAllocations();
    delete f;
    // The fixture's own blocks go too; what matters is that nothing of the
    // two queued events is left.
    auto* g = new OpenedProbe(0);
    const int64_t live_fixture = LiveAllocations();
    delete g;
    EXPECT_EQ(live_with_events - 3, live_fixture);  // both events and the deferred record
    EXPECT_EQ(g_deferred_argument, 0);               // a queued deferred call is not made
}

TEST(KitOutOfMemory, EventCopyThatCannotBeAllocatedIsDropped) {
    OpenedProbe f(0);
    FailAllocationsFrom(sizeof(SeEvent));
    f.probe.Add(Message(5, 1));
    FailAllocationsFrom(0);
    EXPECT_TRUE(f.probe.IsIdle());
    f.probe.ProcessBlock(0, 10);
    EXPECT_TRUE(f.probe.messages.empty());
}

// The failed allocation leaves a pin count of 0, so a change of pin 0 is treated like one of any
// uncounted pin.
TEST(KitOutOfMemory, PinArrayThatCannotBeAllocatedLeavesAnInstanceWithoutPins) {
    FakeHost host;
    host.pin_count = 1000;
    ProbeModule probe(&FakeHost::Callback);
    host.Bind(probe);
    probe.DescribeFloats(6);
    host.calls.reserve(16);
    FailAllocationsFrom(1000 * sizeof(SEPin));
    probe.Open();
    FailAllocationsFrom(0);
    EXPECT_EQ(probe.PinCount(), 0);
    probe.Add(PinChange(0, 0, StatusStatic, 1));
    probe.ProcessBlock(0, 4);  // consumed: no pin to change, no failed check
    EXPECT_TRUE(probe.changes.empty());
    EXPECT_TRUE(probe.IsIdle());
}

// ---- The sample clock's wrap at 2^32 frames ----

TEST(KitClockWrap, EventsInsideAWrappingBlockAreHandledAtTheirTimes) {
    // The clock starts 16 frames before the wrap. The events are 8 and 24 frames ahead, though the
    // second has the smaller number, and the clock ends at 0xFFFFFFF0 + 32 = 0x10.
    OpenedProbe f(0xFFFFFFF0u);
    f.probe.Add(Message(0xFFFFFFF8u, 1));
    f.probe.Add(Message(0x00000008u, 2));  // after the wrap, added before the clock wraps
    f.probe.ProcessBlock(0, 32);
    EXPECT_THAT(f.probe.log, ElementsAre("run 0+8", "message 1 @4294967288", "run 8+16",
                                         "message 2 @8", "run 24+8"));
    EXPECT_EQ(f.probe.SampleClock(), 0x10u);
}

// Order goes by distance from the clock: 0xFFFFFFFF is 255 frames ahead and 0x100 is 512, so the
// later arrival is handled first.
TEST(KitClockWrap, EventBeyondAWrappingBlockWaitsAndOrderFollowsTheClock) {
    OpenedProbe f(0xFFFFFF00u);
    f.probe.Add(Message(0x00000100u, 3));  // 512 frames ahead, across the wrap
    f.probe.Add(Message(0xFFFFFFFFu, 2));  // ahead of the clock but before the first
    f.probe.ProcessBlock(0, 256);
    EXPECT_THAT(f.probe.log, ElementsAre("run 0+255", "message 2 @4294967295", "run 255+1"));
    EXPECT_EQ(f.probe.SampleClock(), 0u);
    f.probe.ProcessBlock(0, 512);
    EXPECT_THAT(f.probe.log, ElementsAre("run 0+255", "message 2 @4294967295", "run 255+1",
                                         "run 0+256", "message 3 @256", "run 256+256"));
}

// Seen from 0x10, 0xFFFFFFF8 is 24 frames behind despite its larger number and is raised to 16;
// 0x20 is 16 frames ahead and stays.
TEST(KitClockWrap, ResumeAcrossTheWrapRaisesOnlyStaleEvents) {
    OpenedProbe f(0xFFFFFFF0u);
    f.probe.Add(Message(0xFFFFFFF8u, 1));
    f.probe.Add(Message(0x00000020u, 2));
    f.host.clock = 0x00000010u;
    f.probe.Resume();
    f.probe.ProcessBlock(0, 32);
    EXPECT_THAT(f.probe.log, ElementsAre("message 1 @16", "run 0+16", "message 2 @32", "run 16+16"));
}

// ---- Failed checks end the process with exit code 3 ----

void AddStaleEvent() {
    OpenedProbe f(100);
    f.probe.Add(Message(99, 0));
}
void EmptyBlock() {
    OpenedProbe f(0);
    f.probe.ProcessBlock(0, 0);
}
void NegativeBlock() {
    OpenedProbe f(0);
    f.probe.ProcessBlock(0, -1);
}
// The event is forced in because Add would already fail its own check on a time behind the clock.
void EventBehindTheClock() {
    OpenedProbe f(100);
    f.probe.ForceHeadEvent(50);
    f.probe.ProcessBlock(0, 8);
}
void EventHandledAtAnotherTime() {
    OpenedProbe f(100);
    SeEvent e{101, EventMessage, 0, 0, 0, nullptr};
    f.probe.HandleEvent(&e);
}
// Adding passes, as time 0 is not behind clock 0. The check fails only when the block handles the
// change, there being no pin array before Open.
void PinChangeBeforeOpen() {
    ProbeModule probe(nullptr);
    probe.Add(PinChange(0, 0, StatusStatic, 0));
    probe.ProcessBlock(0, 1);
}

// `condition` must match the source text of the failed check character by character, so rewording
// a check means changing it here too.
struct CheckCase {
    void (*violation)();
    const char* condition;
};

// EXPECT_EXIT runs each violation in a child process, so the exit ends only that child and the
// loop goes on.
TEST(KitChecksDeathTest, ContractViolationsEndTheProcessWithTheirCondition) {
    const CheckCase cases[] = {
        {&AddStaleEvent, "p_event->time_stamp >= SampleClock()"},
        {&EmptyBlock, "sampleFrames > 0"},
        {&NegativeBlock, "sampleFrames > 0"},
        {&EventBehindTheClock, "next_event->time_stamp >= current_sample_clock"},
        {&EventHandledAtAnotherTime, "e->time_stamp == SampleClock()"},
        {&PinChangeBeforeOpen, "m_pins != 0"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.condition);
#if defined(_WIN32)
        // The message goes to message boxes, not to standard error.
        EXPECT_EXIT(c.violation(), ::testing::ExitedWithCode(3), ::testing::_);
#else
        // The text stops before the line number, so moving a check within its file does not break
        // the test.
        const std::string expected = std::string("Assertion failed: ") + c.condition +
                                     ", file se_sdk/SEModule_base.cpp, line ";
        EXPECT_EXIT(c.violation(), ::testing::ExitedWithCode(3), HasSubstr(expected));
#endif
    }
}

}  // namespace
}  // namespace unit
