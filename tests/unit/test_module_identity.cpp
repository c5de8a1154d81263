// The queue module's identity: its starting state, module description and
// pin table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "module/Module.h"
#include "fake_host.h"

namespace unit {
namespace {

TEST(ModuleIdentity, FreshInstanceHasTheStartingState) {
    Module m(nullptr);
    EXPECT_EQ(m.m_slots, nullptr);
    EXPECT_EQ(m.m_length, 2);
    EXPECT_EQ(m.m_prev_length, 2);
    EXPECT_EQ(m.m_write, 0);
    EXPECT_EQ(m.m_read, 1);
    EXPECT_EQ(Bits(m.m_output_value), 0u);
    EXPECT_EQ(Bits(m.m_prev_next), 0u);
    EXPECT_EQ(m.m_length_param, 2.0f);
    EXPECT_EQ(m.m_clear, 0);
    EXPECT_EQ(m.m_sleep_countdown, 0);
    EXPECT_EQ(m.m_file_name[0], '\0');
    EXPECT_EQ(m.m_input, nullptr);
    EXPECT_EQ(m.m_next, nullptr);
    EXPECT_EQ(m.m_output, nullptr);
}

TEST(ModuleIdentity, DescriptionHasNameIdentifierAndTheAboutText) {
    Module a(nullptr);
    Module b(nullptr);
    ModuleDescription da{}, db{};
    ASSERT_TRUE(a.GetModuleDescription(&da));
    ASSERT_TRUE(b.GetModuleDescription(&db));
    EXPECT_STREQ(da.name, "ZR Rukel");
    EXPECT_STREQ(da.unique_id, "vextrom ZRRukel");
    EXPECT_EQ(da.about, db.about);  // static texts, the same for every instance

    std::vector<std::string> lines;
    std::string about = da.about;
    ASSERT_FALSE(about.empty());
    EXPECT_EQ(about.back(), '\n');
    EXPECT_EQ(about.find('\r'), std::string::npos);
    std::istringstream stream(about);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "ZR Rukel memory module V2.2");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_NE(lines[1][0], '\t');
    EXPECT_FALSE(lines[2].empty());
    EXPECT_NE(lines[2][0], '\t');
    EXPECT_EQ(lines[4], "Summary:A block of memory slots organized as a fixed-length FIFO queue.");
    EXPECT_EQ(lines[5], "\tOnce the queue is full, values move through in lock-step. When a value");
    EXPECT_EQ(lines[6], "\tis added at the back, one comes off of the front.");
    EXPECT_EQ(lines[8], "\tInput: Value to be stored");
    EXPECT_EQ(lines[10],
              "\tNext: Moves all values forward one step in the queue, discarding the frontmost");
    EXPECT_EQ(lines[11], "\t\tvalue, and writes the Input value to the back end of the  queue.");
    EXPECT_EQ(lines[13], "\tFile Name: Should be used to give the module's data file");
    EXPECT_EQ(lines[14], "\t\ta unique name.");
    EXPECT_EQ(lines[16], "\tClear: Deletes the saved file and resets all slots to 0.");
    EXPECT_EQ(lines[18], "\tOutput: Provides the value currently at the front of the queue.");
    EXPECT_EQ(lines[20], "\tQueue Length parameter: Sets the length of the queue.");
    for (size_t empty : {3u, 7u, 9u, 12u, 15u, 17u, 19u}) EXPECT_EQ(lines[empty], "") << empty;
}

struct PinRow {
    const char* name;
    int32_t direction;
    int32_t datatype;
    const char* default_text;  // nullptr: written as null
    const char* extra_text;    // nullptr: not written
    int32_t flags;             // -1: not written
};

const char kUntouched[] = "untouched";
constexpr int32_t kUntouchedFlags = 0x5A5A;

TEST(ModuleIdentity, PinTableRowsAreExact) {
    const PinRow rows[] = {
        {"Input", DirectionInput, DatatypeAudio, "0", nullptr, 0x200},
        {"Next", DirectionInput, DatatypeAudio, "0", nullptr, 0x200},
        {"File Name", DirectionInput, DatatypeText, "RukelData.txt", "txt", 0x10},
        {"Clear", DirectionInput, DatatypeEnum, "0", "No,Yes", -1},
        {"Output", DirectionOutput, DatatypeAudio, nullptr, nullptr, -1},
        {"Queue Length", DirectionParameter, DatatypeFloat, "2", nullptr, -1},
    };
    Module m(nullptr);
    void* const variables[] = {&m.m_input, &m.m_next,   &m.m_file_name_pin,
                               &m.m_clear, &m.m_output, &m.m_length_param};
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const PinRow& row = rows[i];
        PinDescription d{};
        d.default_text = kUntouched;
        d.extra_text = kUntouched;
        d.flags = kUntouchedFlags;
        d.last_word = 0x77;
        ASSERT_TRUE(m.GetPinDescription(i, &d));
        EXPECT_EQ(d.variable, variables[i]);
        EXPECT_EQ(d.direction, row.direction);
        EXPECT_EQ(d.datatype, row.datatype);
        EXPECT_STREQ(d.name, row.name);
        if (row.default_text == nullptr) {
            EXPECT_EQ(d.default_text, nullptr);
        } else {
            EXPECT_STREQ(d.default_text, row.default_text);
        }
        if (row.extra_text == nullptr) {
            EXPECT_EQ(d.extra_text, kUntouched);
        } else {
            EXPECT_STREQ(d.extra_text, row.extra_text);
        }
        EXPECT_EQ(d.flags, row.flags == -1 ? kUntouchedFlags : row.flags);
        EXPECT_EQ(d.last_word, 0x77);
    }
}

TEST(ModuleIdentity, IndicesOutsideTheTableAreRefusedAndWriteNothing) {
    Module m(nullptr);
    for (int32_t index : {6, 7, -1, 1000, std::numeric_limits<int32_t>::min()}) {
        PinDescription d{};
        std::memset(&d, 0xCD, sizeof d);
        PinDescription before = d;
        EXPECT_FALSE(m.GetPinDescription(index, &d)) << index;
        EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0) << index;
    }
}

TEST(ModuleIdentity, VariablesBelongToTheInstanceAsked) {
    Module a(nullptr);
    Module b(nullptr);
    for (int32_t i = 0; i < 6; ++i) {
        PinDescription da{}, db{};
        a.GetPinDescription(i, &da);
        b.GetPinDescription(i, &db);
        EXPECT_NE(da.variable, db.variable) << i;
        EXPECT_EQ(da.name, db.name) << i;  // the same static text
    }
}

TEST(ModuleIdentity, OpenBuildsSixPinsFromTheTable) {
    FakeHost host;
    host.pin_count = 6;
    Module m(&FakeHost::Callback);
    host.Bind(m);
    m.Open();
    ASSERT_EQ(m.PinCount(), 6);
    EXPECT_EQ(m.Pin(PinInput)->m_variable, static_cast<void*>(&m.m_input));
    EXPECT_EQ(m.Pin(PinFileName)->m_datatype, DatatypeText);
    EXPECT_EQ(m.Pin(PinClear)->m_variable, static_cast<void*>(&m.m_clear));
    EXPECT_EQ(m.Pin(PinQueueLength)->m_datatype, DatatypeFloat);
    // Every pin names a variable of the module, so no sample block is asked for.
    EXPECT_TRUE(host.CallsOf(HostGetPinBuffer).empty());
}

}  // namespace
}  // namespace unit
