// The kit's base class: construction, request dispatch and the open step
// that builds the pins, seen from inside the instance.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "probe_module.h"
#include "se_sdk/PinTable.h"

namespace unit {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Neither Open nor Dispatch runs before the checks, so 44100, 1024 and clock 0 are what
// construction alone leaves behind.
TEST(KitConstruction, StartsWithDocumentedValuesAndSendsNothing) {
    FakeHost host;
    ProbeModule probe(&FakeHost::Callback);
    EXPECT_EQ(probe.SampleRate(), 44100.0f);
    EXPECT_EQ(probe.BlockSize(), 1024);
    EXPECT_EQ(probe.SampleClock(), 0u);
    EXPECT_TRUE(probe.IsIdle());
    EXPECT_EQ(probe.PinCount(), 0);
    EXPECT_TRUE(host.calls.empty());
}

// With a null callback CallHost has to answer 0 by itself. Open depends on that: it takes its pin
// count and clock from the host, and here both come out as 0.
TEST(KitCallHost, WithoutHostAnswersZero) {
    ProbeModule probe(nullptr);
    EXPECT_EQ(probe.CallHost(HostGetPinCount), 0);
    probe.Open();  // clock 0, no pins
    EXPECT_EQ(probe.SampleClock(), 0u);
    EXPECT_EQ(probe.PinCount(), 0);
}

struct DispatchCase {
    int32_t code;
    int32_t expected;
};

TEST(KitDispatch, AnswersEveryRequestCodeAsDocumented) {
    // RequestSaveData + 1, -1 and the lowest int32_t check that a code next to a known one, or far
    // outside the range, gets the answer 0 and no neighbour's answer.
    const DispatchCase cases[] = {
        {RequestOpen, 0},          {RequestSetSampleRate, 0}, {RequestSetBlockSize, 0},
        {RequestQuery4, 0},        {RequestQuery5, 0},        {RequestPinDescription, 0},
        {RequestResume, 0},        {RequestModuleDescription, 0},
        {RequestIsIdle, 1},        {RequestSdkVersion, 1000}, {12, 0},
        {RequestSaveData, 1},      {0x53450000, 0},           {RequestSaveData + 1, 0},
        {-1, 0},                   {std::numeric_limits<int32_t>::min(), 0},
    };
    for (const DispatchCase& c : cases) {
        // A fresh host and probe for each code keep one request's effects, such as the stored
        // block size or the pins an open builds, out of the next answer.
        FakeHost host;
        ProbeModule probe(&FakeHost::Callback);
        host.Bind(probe);
        PinDescription record{};
        EXPECT_EQ(probe.Dispatch(c.code, 0, 7, &record, 3.0f), c.expected) << "code " << c.code;
    }
}

TEST(KitDispatch, StoresSampleRateBitsAndBlockSizeUnchanged) {
    ProbeModule probe(nullptr);
    // The bits are compared, not the floats, because a NaN is unequal to itself and -0 equals 0.
    // The first pattern is a signaling NaN: a trip through an x87 register would set its quiet bit
    // and give 0x7FE00001. The others are minus infinity, the smallest subnormal, -0 and 88200.
    for (uint32_t bits : {0x7FA00001u, 0xFF800000u, 0x00000001u, 0x80000000u, 0x47AC4400u}) {
        probe.Dispatch(RequestSetSampleRate, 0, 7, nullptr, FromBits(bits));
        EXPECT_EQ(probe.SampleRateBits(), bits);
    }
    // The block size is stored without a range check, so code that reads BlockSize can meet a
    // negative number.
    probe.Dispatch(RequestSetBlockSize, 0, -5, nullptr, 0.0f);
    EXPECT_EQ(probe.BlockSize(), -5);
}

TEST(KitDispatch, BaseDescriptionsWriteNothing) {
    ProbeModule probe(nullptr);
    // The preset strings make a write visible: a dispatch that filled in the record would replace
    // the "a".
    ModuleDescription desc{"a", "b", "c"};
    EXPECT_EQ(probe.Dispatch(RequestModuleDescription, 0, 0, &desc, 0.0f), 0);
    EXPECT_STREQ(desc.name, "a");
}

// A row of the pin table without a variable gives the host a null
// variable, whatever its record held: the pin keeps its value in its own
// storage.
TEST(KitPinTable, RowWithoutAVariableWritesANullVariable) {
    struct TableModule {
        float level = 0.0f;
    };
    // A row names a member of the module type, not an address. DescribePin resolves it against the
    // module it is given, which is why the first row must yield &module.level.
    static constexpr se::PinRow<TableModule> kRows[] = {
        {se::Variable<&TableModule::level>, DirectionParameter, DatatypeFloat, "Level", "1"},
        {nullptr, DirectionInput, DatatypeBool, "Own", "0"},
    };
    TableModule module;
    int32_t host_word = 0;
    const void* const expected[] = {&module.level, nullptr};
    for (int32_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(kRows[index].name);
        PinDescription record{};
        // Starting from a non-null pointer gives row 1 its meaning: if DescribePin merely skipped
        // the field, the record would still hold &host_word.
        record.variable = &host_word;
        ASSERT_TRUE(se::DescribePin(kRows, module, index, &record));
        EXPECT_EQ(record.variable, expected[index]);
        EXPECT_STREQ(record.name, kRows[index].name);
    }
}

TEST(KitEntries, CloseThroughRequestEntryAnswersOneAndDestroys) {
    bool destroyed = false;
    // The probe lives on the heap because the close request destroys it; on the stack it would be
    // destroyed twice. The flag is a local outside the probe, so it can be read afterwards, while
    // probe and record must not be used after the call.
    auto* probe = new ProbeModule(nullptr);
    probe->destroyed = &destroyed;
    ModuleRecord* record = probe->Record();
    EXPECT_EQ(record->request(record, RequestClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(destroyed);
}

// ---- The open step ----

struct OpenCase {
    const char* name;
    // The host's answer for the pin count. It need not agree with the rows the probe describes.
    int32_t host_count;
    int32_t described;         // rows the probe describes, each an own-storage float pin
    bool last_repeats;         // last described row carries FlagRepeating as an audio pin
    std::vector<int32_t> asked;  // description indices asked for, in order
    int32_t set_up;            // pins set up from descriptions
};

// The walk asks for descriptions from 0 up and stops at the first index that has no row or reaches
// the host's count, having asked for that one too. It then asks again for the index before it.
// With 4 host pins and 6 rows it sets up 0 to 3, stops at 4 and asks for 3 again. When it stops at
// 0, the repeated query is for -1, so a module's description code must cope with a negative index.
TEST(KitOpen, WalksDescriptionsAndRequeriesTheLast) {
    const OpenCase cases[] = {
        {"count equals rows", 6, 6, false, {0, 1, 2, 3, 4, 5, 6, 5}, 6},
        {"count above rows, repeating", 8, 6, true, {0, 1, 2, 3, 4, 5, 6, 5}, 6},
        {"count below rows", 4, 6, false, {0, 1, 2, 3, 4, 3}, 4},
        {"count zero", 0, 6, false, {0, -1}, 0},
        {"negative count taken as zero", -3, 6, false, {0, -1}, 0},
        {"no rows", 3, 0, false, {0, -1}, 0},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.pin_count = c.host_count;
        // Any value but 0 would do: the clock is 0 after construction, so 777 can only have come
        // from the host during the open.
        host.clock = 777;
        ProbeModule probe(&FakeHost::Callback);
        host.Bind(probe);
        probe.DescribeFloats(c.described);
        if (c.last_repeats) {
            // back() needs at least one row; the only case that sets last_repeats describes six.
            probe.rows.back().datatype = DatatypeAudio;
            probe.rows.back().flags = FlagRepeating;
        }
        probe.Open();
        EXPECT_THAT(probe.asked, ElementsAreArray(c.asked));
        EXPECT_EQ(probe.SampleClock(), 777u);
        // The pin count follows the host, not the rows: 8 pins for six rows, and 3 pins even where
        // nothing is described.
        EXPECT_EQ(probe.PinCount(), std::max(c.host_count, 0));
        for (int32_t i = 0; i < c.set_up; ++i) {
            EXPECT_EQ(probe.Pin(i)->m_index, i);
            EXPECT_EQ(probe.Pin(i)->m_status, StatusIdle);
            EXPECT_EQ(probe.Pin(i)->m_module, &probe);
        }
    }
}

// Pins 6 and 7 take the audio type of row 5 but not its variable. Each keeps the buffer the host
// gives for its own index; with one shared variable, three pins would have a single buffer pointer
// between them.
TEST(KitOpen, RepeatingLastPinGivesFurtherPinsOwnAudioBlocks) {
    FakeHost host;
    host.pin_count = 8;
    ProbeModule probe(&FakeHost::Callback);
    host.Bind(probe);
    probe.DescribeFloats(6);
    probe.rows[5].datatype = DatatypeAudio;
    probe.rows[5].flags = FlagRepeating;
    probe.Open();
    std::vector<int32_t> asked_buffers;
    for (const HostCall& call : host.CallsOf(HostGetPinBuffer)) asked_buffers.push_back(call.index);
    // Pin 5 names its own variable, so only the repeated pins ask the host.
    EXPECT_THAT(asked_buffers, ElementsAre(6, 7));
    for (int32_t i : {6, 7}) {
        SEPin* pin = probe.Pin(i);
        EXPECT_EQ(pin->m_datatype, DatatypeAudio);
        // An audio pin's variable is the address of a sample pointer, not of the samples, so
        // m_variable leads to m_storage and m_storage.samples to the host's buffer.
        EXPECT_EQ(pin->m_variable, static_cast<void*>(&pin->m_storage));
        EXPECT_EQ(pin->m_storage.samples, host.Buffer(i).data());
    }
}

TEST(KitOpen, PinsBeyondDescriptionsWithoutRepeatingStoreNothing) {
    FakeHost host;
    host.pin_count = 8;
    ProbeModule probe(&FakeHost::Callback);
    host.Bind(probe);
    probe.DescribeFloats(6);
    probe.Open();
    for (int32_t i : {6, 7}) {
        SEPin* pin = probe.Pin(i);
        EXPECT_EQ(pin->m_index, i);
        EXPECT_EQ(pin->m_status, StatusIdle);
        EXPECT_EQ(pin->m_variable, nullptr);
        pin->ApplyValue(StatusStatic, 5);  // stores nothing, still notifies
        EXPECT_EQ(pin->m_status, StatusIdle);
    }
    EXPECT_EQ(probe.changes.size(), 2u);
    // A text pin without a variable also has a null m_variable, but a change to it is reported to
    // the host. No such call here means these pins are not treated as text.
    EXPECT_TRUE(host.CallsOf(HostTextPinUpdate).empty());
}

TEST(KitOpen, SecondOpenRebuildsPinsFromTheNewCount) {
    FakeHost host;
    host.pin_count = 6;
    ProbeModule probe(&FakeHost::Callback);
    host.Bind(probe);
    probe.DescribeFloats(6);
    probe.Open();
    // Shrinking the count shows that the second open asks the host again and does not keep the
    // earlier 6.
    host.pin_count = 2;
    probe.Open();
    EXPECT_EQ(probe.PinCount(), 2);
    EXPECT_EQ(probe.Pin(1)->m_index, 1);
}

struct StorageCase {
    int32_t datatype;
    bool own_storage;  // m_variable points at m_storage
    // Init asks for a buffer once for an audio pin and not at all for the other codes listed.
    bool asks_buffer;
};

TEST(KitPinInit, ChoosesStorageByDatatypeWhenNoVariableIsGiven) {
    const StorageCase cases[] = {
        {DatatypeEnum, true, false}, {DatatypeText, false, false}, {2, false, false},
        {3, false, false},           {DatatypeBool, true, false},  {DatatypeAudio, true, true},
        {DatatypeFloat, true, false}, {7, false, false},
    };
    for (const StorageCase& c : cases) {
        SCOPED_TRACE(c.datatype);
        FakeHost host;
        ProbeModule probe(&FakeHost::Callback);
        host.Bind(probe);
        SEPin pin;
        // The fill makes the zero checks below count: storage that Init left alone would still
        // hold 0xAB bytes.
        std::memset(&pin.m_storage, 0xAB, sizeof pin.m_storage);
        pin.Init(&probe, 3, c.datatype, nullptr);
        EXPECT_EQ(pin.m_variable, c.own_storage ? static_cast<void*>(&pin.m_storage) : nullptr);
        EXPECT_EQ(host.CallsOf(HostGetPinBuffer).size(), c.asks_buffer ? 1u : 0u);
        if (c.asks_buffer) {
            EXPECT_EQ(pin.m_storage.samples, host.Buffer(3).data());
        }
        if (c.datatype == DatatypeEnum) {
            EXPECT_EQ(pin.m_storage.choice, 0);
        }
        if (c.datatype == DatatypeBool) {
            EXPECT_EQ(pin.m_storage.boolean, 0);
        }
        if (c.datatype == DatatypeFloat) {
            // Comparing bits demands +0 exactly; a float comparison would accept -0 as well.
            EXPECT_EQ(Bits(pin.m_storage.value), 0u);
        }
    }
}

TEST(KitPinInit, GivenVariableClearsStorageAndAsksNothing) {
    FakeHost host;
    ProbeModule probe(&FakeHost::Callback);
    host.Bind(probe);
    SEPin pin;
    std::memset(&pin.m_storage, 0xAB, sizeof pin.m_storage);
    float* samples = nullptr;
    // Audio is the telling type here, since without a variable it would make Init ask the host for
    // a buffer. The storage is cleared all the same, although the pin does not point at it.
    pin.Init(&probe, 0, DatatypeAudio, &samples);
    EXPECT_EQ(pin.m_variable, static_cast<void*>(&samples));
    for (uint8_t byte : pin.m_storage.bytes) EXPECT_EQ(byte, 0);
    EXPECT_TRUE(host.calls.empty());
}

// ---- Applying values ----

struct ApplyCase {
    const char* name;
    int32_t datatype;
    int32_t value;
    std::vector<uint8_t> expected;  // the variable's four bytes afterwards, from 0xEE each
};

TEST(KitApplyValue, StoresAtTheDatatypesWidth) {
    // The 0xEE fill shows how many bytes a store touches: 0x12345678 as a choice leaves 78 56, low
    // byte first, and the other two bytes alone. A bool is tested against zero, not cut to its low
    // byte, which would turn the lowest int32_t, 0x80000000, into false.
    const ApplyCase cases[] = {
        {"bool 5 is true", DatatypeBool, 5, {1, 0xEE, 0xEE, 0xEE}},
        {"bool 0 is false", DatatypeBool, 0, {0, 0xEE, 0xEE, 0xEE}},
        {"bool -1 is true", DatatypeBool, -1, {1, 0xEE, 0xEE, 0xEE}},
        {"the lowest bool is true", DatatypeBool, std::numeric_limits<int32_t>::min(), {1, 0xEE, 0xEE, 0xEE}},
        {"choice keeps low 16 bits", DatatypeEnum, 0x12345678, {0x78, 0x56, 0xEE, 0xEE}},
        {"float bits unchanged", DatatypeFloat, 0x7FA00001, {0x01, 0x00, 0xA0, 0x7F}},
        {"audio stores nothing", DatatypeAudio, 0x11111111, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"text stores nothing", DatatypeText, 0x11111111, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"unknown code stores nothing", 3, 0x11111111, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        ProbeModule probe(&FakeHost::Callback);
        host.Bind(probe);
        uint8_t variable[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        SEPin pin;
        pin.Init(&probe, 2, c.datatype, variable);
        pin.ApplyValue(StatusStreaming, c.value);
        EXPECT_THAT(variable, ElementsAreArray(c.expected));
        // The module is notified exactly once even where nothing is stored, and Init adds no
        // notification of its own.
        ASSERT_EQ(probe.changes.size(), 1u);
        EXPECT_EQ(probe.changes[0].status, StatusStreaming);
        // Streaming stays on the pin after the notification, unlike StatusStatic, which drops back
        // to idle.
        EXPECT_EQ(pin.m_status, StatusStreaming);
    }
}

TEST(KitApplyValue, StaticChangeIsSeenThenFallsBackToIdle) {
    ProbeModule probe(nullptr);
    float variable = 0.0f;
    SEPin pin;
    pin.Init(&probe, 5, DatatypeFloat, &variable);
    // ApplyValue carries a float as its bit pattern in an int32_t, here 0x40A00000; a plain
    // conversion would pass the integer 5 and store a tiny subnormal.
    pin.ApplyValue(StatusStatic, static_cast<int32_t>(Bits(5.0f)));
    ASSERT_EQ(probe.changes.size(), 1u);
    EXPECT_EQ(probe.changes[0].status, StatusStatic);
    EXPECT_EQ(probe.changes[0].variable_bits, Bits(5.0f));  // stored before the notification
    EXPECT_EQ(pin.m_status, StatusIdle);
}

TEST(KitApplyValue, TextChangeTellsTheHostBeforeTheModule) {
    FakeHost host;
    ProbeModule probe(&FakeHost::Callback);
    host.Bind(probe);
    // This lets the probe note how many calls the host had received when it was notified. A count
    // of 1 then means the text update was sent first.
    probe.host = &host;
    SEPin pin;
    pin.Init(&probe, 2, DatatypeText, nullptr);
    pin.ApplyValue(StatusStatic, 42);
    ASSERT_EQ(probe.changes.size(), 1u);
    EXPECT_EQ(probe.changes[0].host_calls_before, 1u);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].code, HostTextPinUpdate);
    EXPECT_EQ(host.calls[0].index, 2);
    EXPECT_EQ(host.calls[0].value, 42);
}

TEST(KitSendStatus, ReportsTheStatusAtTheClockWithoutChangingThePin) {
    FakeHost host;
    ProbeModule probe(&FakeHost::Callback);
    host.Bind(probe);
    SEPin pin;
    // Any non-null address serves as the variable. It keeps Init from asking for an audio buffer,
    // so the status report is the only call recorded.
    pin.Init(&probe, 4, DatatypeAudio, &probe);
    pin.SendStatus(5000, StatusStreaming);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].code, HostSetPinStatus);
    EXPECT_EQ(host.calls[0].index, 4);
    EXPECT_EQ(host.calls[0].value, StatusStreaming);
    // The clock travels in the callback's pointer argument as a plain number, not as an address to
    // read from.
    EXPECT_EQ(host.calls[0].ptr, 5000);
    EXPECT_EQ(pin.m_status, StatusIdle);
}

}  // namespace
}  // namespace unit
