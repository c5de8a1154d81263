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

namespace se::lv2 {

// One pin description, as the module gives it through RequestPinDescription.
struct PinFacts {
    int32_t index = 0;
    int32_t direction = 0;  // PinDirection
    int32_t datatype = 0;   // PinDatatype
    std::string name;
    std::optional<std::string> default_text;
    std::optional<std::string> extra_text;
    int32_t flags = 0;
};

enum class PortKind {
    AudioIn,     // an audio input pin
    AudioOut,    // an audio output pin
    Control,     // a float pin: a control input port
    Choice,      // a choice pin: an integer control port with one scale point per choice
    Toggle,      // a bool pin: a toggled control port
    AtomIn,      // the patch messages that set the text parameters
    AtomOut,     // the text parameters' values, for the host's interface
};

// The range of a float pin's control, which the descriptions do not carry:
// se_add_module's LV2_RANGES gives it, the bundle's Turtle declares it and
// the plug-in holds the control to it.
struct Range {
    float minimum = 0.0f;
    float maximum = 1.0f;
    bool integer = false;  // lv2:integer, a hint to the host's interface
};

// Ranges by pin name, as LV2_RANGES gives them.
using Ranges = std::map<std::string, Range, std::less<>>;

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

// One range of LV2_RANGES, "PIN=MIN:MAX[:integer]" ("Queue Length=1:1048576:integer"):
// false, with `ranges` unchanged, when it is not one or MIN > MAX.
bool AddRange(std::string_view text, Ranges* ranges);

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

// The choices of a choice pin's extra text, "No,Yes" -> {"No", "Yes"}.
std::vector<std::string> SplitChoices(std::string_view extra_text);

}  // namespace se::lv2
