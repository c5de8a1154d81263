/*
 * Checks single TOML values, table keys and pin names for the scenario readers, and turns a failed
 * check into a message with its place. Each check reports through Fail and hands back false or
 * null, so a caller only has to return; the text waits in Error().
 */
#include "ScenarioReader.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "se_sdk/se_protocol.h"

namespace modhost {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Uses the stream's default six significant digits, so large counts are shortened: 4410000000
// reads "4.41e+09".
std::string NumberText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Later failures are dropped, so a caller may safely call Fail again while unwinding. Returning
// false lets callers write `return Fail(...)`.
bool ScenarioReader::Fail(const toml::source_region& where, const std::string& message) {
    if (m_error.empty()) {
        m_error = m_source + ":" + std::to_string(where.begin.line) + ":" +
                  std::to_string(where.begin.column) + ": " + message;
    }
    return false;
}

bool ScenarioReader::OnlyKeys(const toml::table& table,
                              std::initializer_list<std::string_view> known,
                              const std::string& what) {
    // toml++ keeps a table's keys sorted, so with several unknown keys the one reported is first
    // by name, not by place in the text.
    for (auto&& [key, node] : table) {
        if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
        std::string list;
        for (std::string_view name : known) list += (list.empty() ? "" : ", ") + std::string(name);
        return Fail(key.source(), "unknown setting " + Quoted(key.str()) + " in " + what +
                                      "; known: " + list);
    }
    return true;
}

std::optional<double> ScenarioReader::Number(const toml::node& node, const std::string& what) {
    // Whole numbers are accepted too, so `duration = 2` works as well as `2.0`.
    if (const auto* integer = node.as_integer()) return static_cast<double>(integer->get());
    if (const auto* floating = node.as_floating_point()) {
        // TOML has literals for inf and nan, which would otherwise reach the callers' arithmetic.
        if (std::isfinite(floating->get())) return floating->get();
        Fail(node, what + " must be a finite number");
        return std::nullopt;
    }
    Fail(node, what + " must be a number");
    return std::nullopt;
}

std::optional<int64_t> ScenarioReader::Integer(const toml::node& node, const std::string& what,
                                               int64_t low, int64_t high) {
    // No conversion from floating point: `frames = 100.0` is refused.
    const auto* integer = node.as_integer();
    if (integer == nullptr) {
        Fail(node, what + " must be a whole number");
        return std::nullopt;
    }
    if (integer->get() < low || integer->get() > high) {
        Fail(node, what + " must be from " + std::to_string(low) + " to " + std::to_string(high) +
                       ", not " + std::to_string(integer->get()));
        return std::nullopt;
    }
    return integer->get();
}

// `value` is written only on success, so a caller can put the default there beforehand.
bool ScenarioReader::OptionalNumber(const toml::table& table, std::string_view key,
                                    const std::string& what, double* value) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    const auto number = Number(*node, what);
    if (!number) return false;
    *value = *number;
    return true;
}

bool ScenarioReader::OptionalFlag(const toml::table& table, std::string_view key, bool* value) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_boolean()) return Fail(*node, std::string(key) + " must be true or false");
    *value = node->as_boolean()->get();
    return true;
}

const sehost::PinInfo* ScenarioReader::FindPin(const toml::source_region& where,
                                               std::string_view name) {
    // The match is exact, including case, and the first of several pins with one name wins.
    // Unnamed pins never match. The pointer refers to the caller's own list and is valid only
    // while that list is unchanged.
    for (const sehost::PinInfo& pin : m_pins) {
        if (pin.name && *pin.name == name) return &pin;
    }
    std::string list;
    for (const sehost::PinInfo& pin : m_pins) {
        list += (list.empty() ? "" : ", ") + Quoted(pin.name.value_or(""));
    }
    Fail(where, "unknown pin " + Quoted(name) + "; the module's pins are " + list);
    return nullptr;
}

// Parameters and audio inputs pass; only the direction is tested.
bool ScenarioReader::CheckSettable(const toml::source_region& where, const sehost::PinInfo& pin) {
    if (pin.direction == DirectionOutput) {
        return Fail(where, Quoted(pin.name.value_or("")) +
                               " is an output of the module; it cannot be set");
    }
    return true;
}

}  // namespace modhost
