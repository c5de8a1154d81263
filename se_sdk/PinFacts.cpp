/*
 * Turns a module's pin descriptions and range texts into the facts a host adapter works with.
 * Choices and ranges are parsed from plain text, and a described pin list is fitted to the host's
 * pin count. The functions share no state.
 */
#include "se_sdk/PinFacts.h"

#include <system_error>

#include "se_sdk/FromChars.h"
#include "se_sdk/se_protocol.h"

namespace se {

std::vector<std::string> SplitChoices(std::string_view extra_text) {
    std::vector<std::string> choices;
    size_t start = 0;
    for (;;) {
        const size_t comma = extra_text.find(',', start);
        // Without a further comma the length is npos - start, which substr cuts to the end of the
        // text. Empty text gives one empty choice.
        choices.emplace_back(extra_text.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return choices;
}

bool AddRange(std::string_view text, Ranges* ranges) {
    // The last '=' splits, so a pin name may itself contain one.
    const size_t equals = text.rfind('=');
    if (equals == std::string_view::npos) return false;
    std::string_view rest = text.substr(equals + 1);
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view minimum = rest.substr(0, colon);
    std::string_view maximum = rest.substr(colon + 1);
    Range range;
    const size_t flag = maximum.find(':');
    if (flag != std::string_view::npos) {
        if (maximum.substr(flag + 1) != "integer") return false;
        range.integer = true;
        maximum = maximum.substr(0, flag);
    }
    auto parse = [](std::string_view number, float* value) {
        const auto [end, error] = se::from_chars(number.data(), number.data() + number.size(), *value);
        return error == std::errc() && end == number.data() + number.size();
    };
    // Written as !(minimum <= maximum) so that a NaN bound, which from_chars accepts, is refused
    // too.
    if (!parse(minimum, &range.minimum) || !parse(maximum, &range.maximum) ||
        !(range.minimum <= range.maximum))
        return false;
    (*ranges)[std::string(text.substr(0, equals))] = range;
    return true;
}

std::vector<PinFacts> HostPins(const std::vector<PinFacts>& described, int32_t pin_count) {
    std::vector<PinFacts> pins = described;
    const int32_t count = pin_count > 0 ? pin_count : static_cast<int32_t>(described.size());
    if (static_cast<int32_t>(pins.size()) > count) pins.resize(static_cast<size_t>(count));
    if (!described.empty() && (described.back().flags & FlagRepeating) != 0) {
        const PinFacts last = described.back();
        // With "Step" last at index 3, index 4 becomes "Step 2". After a cut to fewer pins the
        // loop adds none.
        for (int32_t index = last.index + 1; index < count; ++index) {
            PinFacts repeat = last;
            repeat.index = index;
            repeat.name = last.name + " " + std::to_string(index - last.index + 1);
            pins.push_back(repeat);
        }
    }
    return pins;
}

}  // namespace se
