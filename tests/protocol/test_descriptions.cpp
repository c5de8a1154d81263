// The module description and the pin descriptions, read as a host reads
// them: into records the host owns and prepared.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>
#include <sstream>

#include "ModuleUnderTest.h"

namespace protocol_test {
namespace {

// Filler the host puts into its records, so that a field the module leaves
// alone can be told from one it wrote.
const char kUntouchedText[] = "untouched";
constexpr int32_t kUntouchedWord = 0x5A5A5A5A;

PinDescription UntouchedPinRecord() {
    PinDescription record;
    record.variable = const_cast<char*>(kUntouchedText);
    record.direction = kUntouchedWord;
    record.datatype = kUntouchedWord;
    record.name = kUntouchedText;
    record.default_text = kUntouchedText;
    record.extra_text = kUntouchedText;
    record.flags = kUntouchedWord;
    record.last_word = kUntouchedWord;
    return record;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The about text's lines, except lines 2 and 3 (the maker's notice and
// contact, free text).
const char* const kAboutLines[] = {
    "ZR Rukel memory module V2.2",
    nullptr,
    nullptr,
    "",
    "Summary:A block of memory slots organized as a fixed-length FIFO queue.",
    "\tOnce the queue is full, values move through in lock-step. When a value",
    "\tis added at the back, one comes off of the front.",
    "",
    "\tInput: Value to be stored",
    "",
    "\tNext: Moves all values forward one step in the queue, discarding the frontmost",
    "\t\tvalue, and writes the Input value to the back end of the  queue.",
    "",
    "\tFile Name: Should be used to give the module's data file",
    "\t\ta unique name.",
    "",
    "\tClear: Deletes the saved file and resets all slots to 0.",
    "",
    "\tOutput: Provides the value currently at the front of the queue.",
    "",
    "\tQueue Length parameter: Sets the length of the queue.",
};

// The module description names the module, identifies it and carries the
// 21-line about text; it writes its three words and nothing else.
TEST(ModuleDescriptionTest, NamesTheModuleAndWritesThreeWords) {
    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    struct {
        ModuleDescription description;
        int32_t after[4];
    } record;
    record.description = {kUntouchedText, kUntouchedText, kUntouchedText};
    std::fill(std::begin(record.after), std::end(record.after), kUntouchedWord);

    ASSERT_EQ(instance->ReadModuleDescription(&record.description), 1);
    EXPECT_STREQ(record.description.name, "ZR Rukel");
    EXPECT_STREQ(record.description.unique_id, "vextrom ZRRukel");
    for (const int32_t word : record.after) EXPECT_EQ(word, kUntouchedWord);

    const std::string about = record.description.about;
    EXPECT_EQ(about.back(), '\n');
    EXPECT_EQ(about.find('\r'), std::string::npos);
    const std::vector<std::string> lines = Lines(about);
    ASSERT_EQ(lines.size(), std::size(kAboutLines));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        if (kAboutLines[i] != nullptr) {
            EXPECT_EQ(lines[i], kAboutLines[i]);
        } else {
            EXPECT_FALSE(lines[i].empty());
            EXPECT_NE(lines[i].front(), '\t');
        }
    }
}

// The texts are static: every instance, opened or not, hands out the same
// addresses.
TEST(ModuleDescriptionTest, SameTextsForEveryInstanceBeforeAndAfterOpen) {
    auto first = NewInstance();
    auto second = NewInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ModuleDescription before{};
    ASSERT_EQ(first->ReadModuleDescription(&before), 1);
    ASSERT_EQ(second->Open(), 0);
    ModuleDescription after{};
    ASSERT_EQ(second->ReadModuleDescription(&after), 1);
    EXPECT_EQ(before.name, after.name);
    EXPECT_EQ(before.unique_id, after.unique_id);
    EXPECT_EQ(before.about, after.about);
}

// A text field of a pin row: written with a text, written as null, or left
// as the host supplied it.
struct TextField {
    enum Kind { Text, Null, Untouched } kind;
    const char* text = nullptr;
};
constexpr TextField Says(const char* text) {
    return {TextField::Text, text};
}
constexpr TextField kNull{TextField::Null};
constexpr TextField kNotWritten{TextField::Untouched};
constexpr int64_t kFlagsNotWritten = -1;

struct PinRow {
    int32_t index;
    const char* name;
    int32_t direction;
    int32_t datatype;
    TextField default_text;
    TextField extra_text;
    int64_t flags;
};

void PrintTo(const PinRow& row, std::ostream* out) {
    *out << "pin " << row.index << " " << row.name;
}

const PinRow kPinTable[] = {
    {0, "Input", DirectionInput, DatatypeAudio, Says("0"), kNotWritten, 0x200},
    {1, "Next", DirectionInput, DatatypeAudio, Says("0"), kNotWritten, 0x200},
    {2, "File Name", DirectionInput, DatatypeText, Says("RukelData.txt"), Says("txt"), 0x10},
    {3, "Clear", DirectionInput, DatatypeEnum, Says("0"), Says("No,Yes"), kFlagsNotWritten},
    {4, "Output", DirectionOutput, DatatypeAudio, kNull, kNotWritten, kFlagsNotWritten},
    {5, "Queue Length", DirectionParameter, DatatypeFloat, Says("2"), kNotWritten,
     kFlagsNotWritten},
};

void ExpectTextField(const char* written, const TextField& expected, const char* field) {
    SCOPED_TRACE(field);
    switch (expected.kind) {
        case TextField::Text:
            ASSERT_NE(written, nullptr);
            ASSERT_NE(written, kUntouchedText);
            EXPECT_STREQ(written, expected.text);
            break;
        case TextField::Null: EXPECT_EQ(written, nullptr); break;
        case TextField::Untouched: EXPECT_EQ(written, kUntouchedText); break;
    }
}

class PinTable : public ::testing::TestWithParam<PinRow> {};

// Each row of the pin table, written into the host's own record: the fields
// the row gives, and nothing else (the last word never).
TEST_P(PinTable, RowWritesItsFieldsOnly) {
    const PinRow& row = GetParam();
    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    PinDescription record = UntouchedPinRecord();
    ASSERT_EQ(instance->ReadPinDescription(row.index, &record), 1);

    EXPECT_NE(record.variable, nullptr);
    EXPECT_NE(record.variable, kUntouchedText);
    EXPECT_EQ(record.direction, row.direction);
    EXPECT_EQ(record.datatype, row.datatype);
    ExpectTextField(record.name, Says(row.name), "name");
    ExpectTextField(record.default_text, row.default_text, "default text");
    ExpectTextField(record.extra_text, row.extra_text, "extra text");
    if (row.flags == kFlagsNotWritten) {
        EXPECT_EQ(record.flags, kUntouchedWord);
    } else {
        EXPECT_EQ(record.flags, row.flags);
    }
    EXPECT_EQ(record.last_word, kUntouchedWord);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, PinTable, ::testing::ValuesIn(kPinTable),
                         [](const ::testing::TestParamInfo<PinRow>& row) {
                             std::string name = row.param.name;
                             std::erase(name, ' ');
                             return name;
                         });

// The host's walk over the descriptions finds exactly the six rows, and none
// of them asks for repetition of further pins.
TEST(PinDescriptions, HostFindsSixPinsWithoutRepetition) {
    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->Pins().size(), std::size(kPinTable));
    for (const sehost::PinInfo& pin : instance->Pins()) {
        EXPECT_EQ(pin.flags & FlagRepeating, 0) << "pin " << pin.index;
    }
}

class RefusedPinIndex : public ::testing::TestWithParam<int32_t> {};

// Indices outside the table are refused, and the host's record is left
// exactly as it was.
TEST_P(RefusedPinIndex, AnswersZeroAndLeavesTheRecord) {
    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    PinDescription record = UntouchedPinRecord();
    const PinDescription before = record;
    EXPECT_EQ(instance->ReadPinDescription(GetParam(), &record), 0);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, RefusedPinIndex,
                         ::testing::Values(6, 7, 1000, -1, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()));

// Each pin's variable is a member of the very instance asked: distinct
// addresses within one instance, at the same offsets from each instance,
// and therefore different for two instances.
TEST(PinDescriptions, VariablesBelongToTheInstanceAsked) {
    auto first = NewInstance();
    auto second = NewInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::set<void*> first_variables;
    for (size_t pin = 0; pin < first->Pins().size(); ++pin) {
        SCOPED_TRACE("pin " + std::to_string(pin));
        const auto first_variable = reinterpret_cast<uintptr_t>(first->Pins()[pin].variable);
        const auto second_variable = reinterpret_cast<uintptr_t>(second->Pins()[pin].variable);
        const auto first_base = reinterpret_cast<uintptr_t>(first->Record()->instance);
        const auto second_base = reinterpret_cast<uintptr_t>(second->Record()->instance);
        EXPECT_NE(first_variable, second_variable);
        EXPECT_GT(first_variable, first_base);
        EXPECT_LT(first_variable - first_base, 4096u);
        EXPECT_EQ(first_variable - first_base, second_variable - second_base);
        first_variables.insert(first->Pins()[pin].variable);
    }
    EXPECT_EQ(first_variables.size(), first->Pins().size());
}

}  // namespace
}  // namespace protocol_test
