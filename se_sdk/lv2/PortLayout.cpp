/*
 * Turns a module's pin descriptions into the ports and text parameters of a bundle, and builds the
 * symbols and URIs that name them. MakeLayout walks the pins once in order, so a port's place in
 * the list can differ from its pin index, which each port keeps in its pin field. Ports and
 * parameters draw their symbols from one shared set of taken names. HeldValue serves later, when
 * the adapter reads a control port's buffer.
 */
#include "se_sdk/lv2/PortLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "se_sdk/se_protocol.h"

namespace se::lv2 {

namespace {

// The number at the start of a default text, or `fallback`.
float NumberOf(const std::optional<std::string>& text, float fallback) {
    if (!text || text->empty()) return fallback;
    float value = fallback;
    const char* begin = text->data();
    // Parses the longest numeric prefix whatever the locale, so "0.5 dB" gives 0.5; text that
    // starts with no number, or one out of range, gives the fallback.
    const auto [end, error] = std::from_chars(begin, begin + text->size(), value);
    return error == std::errc() ? value : fallback;
}

bool IsInput(const PinFacts& pin) { return pin.direction != DirectionOutput; }

}  // namespace

// Lowercases ASCII letters and turns each inner run of other characters into one underscore: "Gain
// (dB)" becomes "gain_db". An underscore is written only when another letter or digit follows, so
// none leads or trails.
std::string SymbolFor(std::string_view name) {
    std::string symbol;
    bool gap = false;
    for (const char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            gap = !symbol.empty();
            continue;
        }
        if (gap) symbol += '_';
        gap = false;
        symbol += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // A symbol may not start with a digit, so "2nd" becomes "pin_2nd"; a name without letters or
    // digits becomes "pin_".
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9')) symbol.insert(0, "pin_");
    return symbol;
}

std::string PluginUri(std::string_view unique_id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "urn:se-kit:";
    for (const char c : unique_id) {
        // Through unsigned char, since a negative char would index outside kHex below.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (plain) {
            uri += c;
        } else {
            // Percent-encodes the byte as two hex digits: a space, 0x20, becomes "%20".
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    return uri;
}

std::string ParameterUri(std::string_view plugin_uri, std::string_view symbol) {
    return std::string(plugin_uri) + "#" + std::string(symbol);
}

float HeldValue(const Port& port, float value) {
    // NaN is caught first because std::clamp would let it through.
    if (std::isnan(value)) return port.default_value;
    if (!port.range) return value;
    return std::clamp(value, port.range->minimum, port.range->maximum);
}

Layout MakeLayout(const std::vector<PinFacts>& described, int32_t pin_count, const Ranges& ranges) {
    // As host/ names them (HostedInstance::SetPinCount), kept apart from it
    // as Instance.cpp says.
    const std::vector<PinFacts> pins = se::HostPins(described, pin_count);

    Layout layout;
    layout.pin_count = static_cast<int32_t>(pins.size());
    std::set<std::string> taken;
    // The first pin to use a symbol keeps it; a later one adds its pin index, so a second "Gain"
    // at pin 3 becomes "gain_3".
    auto unique_symbol = [&taken](const std::string& name, int32_t index) {
        std::string symbol = SymbolFor(name);
        if (!taken.insert(symbol).second) {
            symbol += "_" + std::to_string(index);
            taken.insert(symbol);
        }
        return symbol;
    };
    for (const PinFacts& pin : pins) {
        Port port;
        port.pin = pin.index;
        port.name = pin.name.empty() ? "Pin " + std::to_string(pin.index) : pin.name;
        switch (pin.datatype) {
            case DatatypeAudio:
                port.kind = IsInput(pin) ? PortKind::AudioIn : PortKind::AudioOut;
                break;
            case DatatypeFloat:
                // This continue acts on the pin loop, so a skipped pin adds no port and takes no
                // symbol.
                if (!IsInput(pin)) continue;  // the protocol gives a host no way to read it
                port.kind = PortKind::Control;
                port.default_value = NumberOf(pin.default_text, 0.0f);
                // Ranges are keyed by the port's name, including the "Pin N" made up for an
                // unnamed pin.
                if (const auto range = ranges.find(port.name); range != ranges.end()) port.range = range->second;
                break;
            case DatatypeEnum:
                if (!IsInput(pin)) continue;
                port.kind = PortKind::Choice;
                port.choices = SplitChoices(pin.extra_text.value_or(""));
                port.default_value = NumberOf(pin.default_text, 0.0f);
                break;
            case DatatypeBool:
                if (!IsInput(pin)) continue;
                port.kind = PortKind::Toggle;
                port.default_value = NumberOf(pin.default_text, 0.0f) != 0.0f ? 1.0f : 0.0f;
                break;
            case DatatypeText:
                if (IsInput(pin)) {
                    const bool path = (pin.flags & FlagFileName) != 0 ||
                                      !pin.extra_text.value_or("").empty();
                    // Text inputs become parameters instead of ports.
                    layout.parameters.push_back(TextParameter{
                        pin.index, unique_symbol(port.name, pin.index), port.name, path, pin.default_text.value_or("")});
                }
                continue;
            default:
                continue;
        }
        port.symbol = unique_symbol(port.name, pin.index);
        layout.ports.push_back(port);
    }
    // The atom ports exist only when there are text parameters. They come last, leaving the
    // indices of the pin ports unchanged, and carry pin -1 as they belong to no pin. A pin named
    // "Control" already holds "control", so the atom input then becomes "control_port".
    if (!layout.parameters.empty()) {
        auto atom_symbol = [&taken](std::string symbol) {
            while (!taken.insert(symbol).second) symbol += "_port";
            return symbol;
        };
        layout.atom_in = static_cast<int32_t>(layout.ports.size());
        layout.ports.push_back(Port{PortKind::AtomIn, -1, atom_symbol("control"), "Control", 0.0f, {}, std::nullopt});
        layout.atom_out = static_cast<int32_t>(layout.ports.size());
        layout.ports.push_back(Port{PortKind::AtomOut, -1, atom_symbol("notify"), "Notify", 0.0f, {}, std::nullopt});
    }
    return layout;
}

}  // namespace se::lv2
