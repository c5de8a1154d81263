// What the bundle tool reads in a module's about text: the text without a
// Windows host's layout, each pin's note, and the copyright holder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lv2_bundle/AboutText.h"

namespace {

const std::vector<std::string> kPins = {"Input", "Next", "Queue Length", "Out"};

// Laid out as the modules' about texts are: a tab before each note, two
// before a note's next lines, and a double space left in.
constexpr char kAbout[] =
    "Memory V1.0\n"
    "Copyright (c) 2026 the memory authors\n"
    "\n"
    "Summary:A queue of slots.\n"
    "\tOnce full, values move\n"
    "\tin lock-step.\n"
    "\n"
    "\tInput: Value  to be stored\n"
    "\tNext: Moves the values,\n"
    "\t\tdiscarding the front one.\n"
    "\tQueue Length parameter: sets the length.\n"
    "\tOutput: not a pin of this module\n";

TEST(AboutText, PlainTextKeepsLinesAndParagraphsWithoutTheLayout) {
    EXPECT_EQ(se::lv2::PlainAbout(kAbout, kPins),
              "Memory V1.0\n"
              "Copyright (c) 2026 the memory authors\n"
              "\n"
              "Summary:A queue of slots. Once full, values move in lock-step.\n"
              "\n"
              "Input: Value to be stored\n"
              "Next: Moves the values, discarding the front one.\n"
              "Queue Length parameter: sets the length. Output: not a pin of this module");
}

TEST(AboutText, NotesByPinNameWithTheirNextLines) {
    const std::map<std::string, std::string> expected = {
        {"Input", "Value to be stored"},
        {"Next", "Moves the values, discarding the front one."},
        {"Queue Length", "Sets the length. Output: not a pin of this module"}};
    EXPECT_EQ(se::lv2::PinNotes(kAbout, kPins), expected);
    EXPECT_TRUE(se::lv2::PinNotes("Input:\n\tNext:  \n", kPins).empty()) << "empty notes are none";
}

TEST(AboutText, CopyrightHolder) {
    const std::pair<const char*, const char*> cases[] = {
        {kAbout, "The memory authors"},
        {"Gain\nCopyright 2020-2026, Jane Doe\n", "Jane Doe"},
        {"\tCopyright (C) 2026 Vextrom\n", "Vextrom"},
        {"Copyright (c) 2026\n", nullptr},
        {"Scales a signal\n", nullptr}};
    for (const auto& [about, holder] : cases) {
        const auto found = se::lv2::CopyrightHolder(about);
        if (holder == nullptr) {
            EXPECT_FALSE(found) << about;
        } else {
            EXPECT_EQ(found.value_or("(none)"), holder) << about;
        }
    }
}

}  // namespace
