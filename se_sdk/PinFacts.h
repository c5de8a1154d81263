// A module's pins as a host adapter of the kit sees them, apart from any
// plug-in format: the descriptions read through RequestPinDescription, the
// repeats of a repeating last pin up to the host's pin count, the ranges
// that se_add_module's LV2_RANGES gives float pins, and a choice pin's
// choices. The LV2 adapter (se_sdk/lv2/) and the web adapter (se_sdk/web/)
// both build on it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace se {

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

// The range of a float pin, which the descriptions do not carry:
// se_add_module's LV2_RANGES gives it.
struct Range {
    float minimum = 0.0f;
    float maximum = 1.0f;
    bool integer = false;  // a whole number (lv2:integer, a hint to a host's interface)
};

// Ranges by pin name, as LV2_RANGES gives them.
using Ranges = std::map<std::string, Range, std::less<>>;

// One range of LV2_RANGES, "PIN=MIN:MAX[:integer]" ("Queue Length=1:1048576:integer"):
// false, with `ranges` unchanged, when it is not one or MIN > MAX.
bool AddRange(std::string_view text, Ranges* ranges);

// The choices of a choice pin's extra text, "No,Yes" -> {"No", "Yes"}.
std::vector<std::string> SplitChoices(std::string_view extra_text);

// The pins a host with pin count `pin_count` has, from `described` (the
// descriptions in pin order): at most the descriptions, unless the last one
// repeats, when the repeats ("Step 2", "Step 3", ...) fill up to it, as
// host/ names them (HostedInstance::SetPinCount). 0 counts the descriptions.
std::vector<PinFacts> HostPins(const std::vector<PinFacts>& described, int32_t pin_count);

}  // namespace se
