// The LV2 face of a module: which port or parameter each pin becomes, with
// the symbols and URIs both the bundle's Turtle and the plug-in use. Made
// from the module's own pin descriptions, so that the generated bundle and
// the running adapter agree port for port. Knows no LV2 header.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "se_sdk/PinFacts.h"

namespace se::lv2 {

// The pins as the module describes them, and the float pins' ranges
// (se_sdk/PinFacts.h).
using se::PinFacts;
using se::Range;
using se::Ranges;
using se::AddRange;
using se::SplitChoices;

enum class PortKind {
    AudioIn,     // an audio input pin
    AudioOut,    // an audio output pin
    Control,     // a float pin: a control input port
    Choice,      // a choice pin: an integer control port with one scale point per choice
    Toggle,      // a bool pin: a toggled control port
    AtomIn,      // the patch messages that set the text parameters
    AtomOut,     // the text parameters' values, for the host's interface
};

struct Port {
    PortKind kind = PortKind::AudioIn;
    int32_t pin = -1;  // -1 for the atom ports
    std::string symbol;
    std::string name;
    float default_value = 0.0f;
    std::vector<std::string> choices;  // PortKind::Choice
    std::optional<Range> range;        // PortKind::Control, where one is given
};

// A text pin: an LV2 parameter set by patch:Set on the atom input port and
// kept in the plug-in's state.
struct TextParameter {
    int32_t pin = -1;
    std::string symbol;
    std::string name;
    bool is_path = false;  // a file name: atom:Path, else atom:String
    std::string default_text;
};

struct Layout {
    int32_t pin_count = 0;  // the pin count the module is told
    std::vector<Port> ports;  // by port index
    std::vector<TextParameter> parameters;
    int32_t atom_in = -1;   // port index of the patch input, or -1 without text pins
    int32_t atom_out = -1;  // port index of the patch output, or -1
};

// The layout of `described` (the descriptions in pin order) with the host's
// pin count `pin_count`: at most the descriptions, unless the last one
// repeats, when the repeats ("Step 2", "Step 3", ...) fill up to it. 0
// counts the descriptions. A control port whose name `ranges` holds gets
// that range.
Layout MakeLayout(const std::vector<PinFacts>& described, int32_t pin_count,
                  const Ranges& ranges = {});

// The value a control port holds `value` to: NaN as its default, and within
// its range where it has one.
float HeldValue(const Port& port, float value);

// A port symbol from a pin name: "Queue Length" -> "queue_length".
std::string SymbolFor(std::string_view name);

// The plug-in's URI, from the module's unique identifier, which never
// changes: "vextrom ZRRukel" -> "urn:se-kit:vextrom%20ZRRukel".
std::string PluginUri(std::string_view unique_id);

// A text parameter's URI: the plug-in's with the parameter's symbol.
std::string ParameterUri(std::string_view plugin_uri, std::string_view symbol);

}  // namespace se::lv2
