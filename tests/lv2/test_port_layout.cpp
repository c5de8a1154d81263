// Which port or parameter each pin becomes, with the symbols and URIs the
// bundle and the plug-in share.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "se_sdk/lv2/PortLayout.h"
#include "se_sdk/se_protocol.h"

namespace {

using se::lv2::Layout;
using se::lv2::PinFacts;
using se::lv2::PortKind;

TEST(PortLayout, SymbolsAndUrisFromNames) {
    // Letters become lower case, a run of other characters becomes one underscore, and none is
    // left at either end: " --Gain (dB)!" gives gain_db. An LV2 symbol may not start with a digit
    // or be empty, hence the pin_ prefix.
    const std::pair<const char*, const char*> symbols[] = {
        {"Queue Length", "queue_length"}, {"Step 2", "step_2"}, {" --Gain (dB)!", "gain_db"},
        {"2nd", "pin_2nd"}, {"", "pin_"}};
    for (const auto& [name, symbol] : symbols) EXPECT_EQ(se::lv2::SymbolFor(name), symbol) << name;
    // Case is kept, and characters that would split or end the URI are percent-encoded, so the
    // slash in "a/b:c#d" becomes %2F.
    EXPECT_EQ(se::lv2::PluginUri("vextrom ZRRukel"), "urn:se-kit:vextrom%20ZRRukel");
    EXPECT_EQ(se::lv2::PluginUri("a/b:c#d"), "urn:se-kit:a%2Fb%3Ac%23d");
}

// Every pin gets the default text "1" unless a test changes it, and later expectations rest on
// that. A null extra leaves extra_text unset, which differs from setting it to an empty string.
PinFacts Pin(int32_t index, int32_t direction, int32_t datatype, const char* name, int32_t flags = 0,
             const char* extra = nullptr) {
    PinFacts pin{index, direction, datatype, name, "1", std::nullopt, flags};
    if (extra != nullptr) pin.extra_text = extra;
    return pin;
}

TEST(PortLayout, PinsBecomePortsAndParameters) {
    const std::vector<PinFacts> described = {
        Pin(0, DirectionInput, DatatypeAudio, "In"),
        Pin(1, DirectionOutput, DatatypeFloat, "Level"),  // a host cannot read it: no port
        Pin(2, DirectionInput, DatatypeText, "File", FlagFileName),
        Pin(3, DirectionInput, DatatypeText, "Label"),  // no file: a string
        Pin(4, DirectionParameter, DatatypeEnum, "Mode", 0, "A,B,,C"),
        Pin(5, DirectionParameter, DatatypeFloat, "Control"),  // the atom port's symbol moves aside
        Pin(6, DirectionInput, DatatypeBool, "In"),  // a name taken twice
        Pin(7, DirectionInput, DatatypeAudio, "Step", FlagRepeating),
    };
    // Eight pins are described but the host counts ten. The last one repeats, so "Step" covers
    // pins 7, 8 and 9 and yields three audio ports.
    const Layout layout = se::lv2::MakeLayout(described, 10);
    EXPECT_EQ(layout.pin_count, 10);
    struct Expected {
        PortKind kind;
        int32_t pin;
        const char* symbol;
    };
    // Ports follow pin order with the two atom ports at the end, which belong to no pin and carry
    // -1. Pins 1, 2 and 3 have no row. A name already taken gets its pin index, as in in_6,
    // whereas repeats count from 2, so pin 8 is step_2.
    const Expected expected[] = {
        {PortKind::AudioIn, 0, "in"},       {PortKind::Choice, 4, "mode"},
        {PortKind::Control, 5, "control"},  {PortKind::Toggle, 6, "in_6"},
        {PortKind::AudioIn, 7, "step"},     {PortKind::AudioIn, 8, "step_2"},
        {PortKind::AudioIn, 9, "step_3"},   {PortKind::AtomIn, -1, "control_port"},
        {PortKind::AtomOut, -1, "notify"},
    };
    // Stops the test on a different count, since the loop below indexes both lists by the same k.
    ASSERT_EQ(layout.ports.size(), std::size(expected));
    for (size_t k = 0; k < layout.ports.size(); ++k) {
        EXPECT_EQ(layout.ports[k].kind, expected[k].kind) << k;
        EXPECT_EQ(layout.ports[k].pin, expected[k].pin) << k;
        EXPECT_EQ(layout.ports[k].symbol, expected[k].symbol) << k;
    }
    // The empty entry between the commas is kept. Dropping it would move C from position 3 to
    // position 2 and change what a stored value selects.
    EXPECT_EQ(layout.ports[1].choices, (std::vector<std::string>{"A", "B", "", "C"}));
    EXPECT_EQ(layout.ports[3].default_value, 1.0f);  // a bool's default "1": on
    // These are positions in layout.ports, not pin numbers: seven ports come from pins, so the
    // atom ports sit at 7 and 8.
    EXPECT_EQ(layout.atom_in, 7);
    EXPECT_EQ(layout.atom_out, 8);
    // The two text inputs become parameters in pin order, and only the one flagged as a file name
    // is a path.
    ASSERT_EQ(layout.parameters.size(), 2u);
    EXPECT_TRUE(layout.parameters[0].is_path);
    EXPECT_FALSE(layout.parameters[1].is_path);
    EXPECT_EQ(layout.parameters[1].symbol, "label");
}

TEST(PortLayout, HostPinCountBelowTheDescriptionsDropsTheRest) {
    const std::vector<PinFacts> described = {Pin(0, DirectionInput, DatatypeAudio, "In"),
                                             Pin(1, DirectionOutput, DatatypeAudio, "Out"),
                                             Pin(2, DirectionInput, DatatypeText, "File")};
    // Pin 2 falls outside the host's count of two. It was the only text pin, so no parameter
    // remains and no atom input is made: atom_in is -1 and the two audio ports are all there is.
    const Layout layout = se::lv2::MakeLayout(described, 2);
    EXPECT_EQ(layout.pin_count, 2);
    ASSERT_EQ(layout.ports.size(), 2u);
    EXPECT_TRUE(layout.parameters.empty());
    EXPECT_EQ(layout.atom_in, -1);
    EXPECT_EQ(se::lv2::MakeLayout(described, 0).pin_count, 3);  // 0: as described
}

TEST(PortLayout, RangesParsedAsLv2RangesGivesThem) {
    se::lv2::Ranges ranges;
    EXPECT_TRUE(se::lv2::AddRange("Queue Length=1:1048576:integer", &ranges));
    EXPECT_TRUE(se::lv2::AddRange("A=B=-1:0.5", &ranges));  // the last '=' ends the name
    const auto& length = ranges.at("Queue Length");
    EXPECT_EQ(length.minimum, 1.0f);
    EXPECT_EQ(length.maximum, 1048576.0f);
    EXPECT_TRUE(length.integer);
    EXPECT_EQ(ranges.at("A=B").minimum, -1.0f);
    EXPECT_FALSE(ranges.at("A=B").integer);
    // In turn: no equals sign, no maximum, minimum above maximum, an unknown third word, a maximum
    // that is not a number, and NaN as a bound.
    for (const char* bad : {"Level", "Level=1", "Level=2:1", "Level=0:1:whole", "Level=0:x", "Level=nan:1"}) {
        EXPECT_FALSE(se::lv2::AddRange(bad, &ranges)) << bad;
    }
    // The rejected texts left no "Level" entry behind; only the two good ranges are stored.
    EXPECT_EQ(ranges.size(), 2u);
}

// Only the control named gets the range; NaN becomes the default, and a
// control without a range keeps every other value.
TEST(PortLayout, ControlsAreHeldToTheirRanges) {
    se::lv2::Ranges ranges;
    ASSERT_TRUE(se::lv2::AddRange("Length=1:1048576:integer", &ranges));
    PinFacts length = Pin(0, DirectionParameter, DatatypeFloat, "Length");
    // Differs from both the minimum of 1 and the helper's "1", so the NaN case shows that the
    // default was used and not the lower bound.
    length.default_text = "2";
    const Layout layout =
        se::lv2::MakeLayout({length, Pin(1, DirectionParameter, DatatypeFloat, "Level")}, 0, ranges);
    ASSERT_EQ(layout.ports.size(), 2u);
    const se::lv2::Port& held = layout.ports[0];
    const se::lv2::Port& free = layout.ports[1];
    ASSERT_TRUE(held.range.has_value());
    EXPECT_FALSE(free.range.has_value());
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Each row gives an input, then the result with the range and without it. Infinities and
    // values just outside, such as 1048577, go to the nearer bound, and the bounds themselves are
    // allowed. 7.5 stays 7.5 although the range is marked integer, so holding a value does not
    // round it.
    const struct {
        float value, held, free;
    } cases[] = {
        {std::nanf(""), 2.0f, 1.0f}, {kInf, 1048576.0f, kInf}, {-kInf, 1.0f, -kInf},
        {1e30f, 1048576.0f, 1e30f},   {-1e30f, 1.0f, -1e30f},    {1048577.0f, 1048576.0f, 1048577.0f},
        {0.0f, 1.0f, 0.0f},           {1048576.0f, 1048576.0f, 1048576.0f}, {7.5f, 7.5f, 7.5f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(se::lv2::HeldValue(held, c.value), c.held) << c.value;
        // Without a range only NaN changes, to this pin's default of 1; even an infinity passes
        // through. A NaN let through would fail here, as it equals nothing.
        EXPECT_EQ(se::lv2::HeldValue(free, c.value), c.free) << c.value;
    }
}

}  // namespace
