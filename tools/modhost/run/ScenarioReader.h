// What every part of reading a scenario shares: the checks of a TOML value
// and of a pin's name, each failure kept with its place in the text,
// "FILE:LINE:COLUMN: ...". Only the first failure is kept, since reading
// stops there; and the texts the messages show values in.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ModuleDescriptions.h"

namespace modhost {

std::string Quoted(std::string_view text);  // eg: "\"Next\""
std::string NumberText(double value);       // as a stream writes it, eg: "0.01"

class ScenarioReader {
public:
    // `pins` as the host counts them; they must outlive the reader.
    ScenarioReader(const std::string& source, const std::vector<sehost::PinInfo>& pins)
        : m_source(source), m_pins(pins) {}

    // The first failure, or empty.
    const std::string& Error() const { return m_error; }

    // Keeps the failure, if it is the first; always false.
    bool Fail(const toml::source_region& where, const std::string& message);
    bool Fail(const toml::node& node, const std::string& message) {
        return Fail(node.source(), message);
    }

    // Every key of `table` must be one of `known`; `what` names the table.
    bool OnlyKeys(const toml::table& table, std::initializer_list<std::string_view> known,
                  const std::string& what);

    // Null after a failure, which names the value `what`.
    std::optional<double> Number(const toml::node& node, const std::string& what);
    std::optional<int64_t> Integer(const toml::node& node, const std::string& what, int64_t low,
                                   int64_t high);

    // An optional number of `table`, into `value`; false only on a bad one.
    bool OptionalNumber(const toml::table& table, std::string_view key, const std::string& what,
                        double* value);
    // An optional true or false of `table`, into `value`; false only on a bad one.
    bool OptionalFlag(const toml::table& table, std::string_view key, bool* value);

    // The pin of that name; null after a failure that lists the pins.
    const sehost::PinInfo* FindPin(const toml::source_region& where, std::string_view name);

    // Refuses the module's outputs, which take no settings. An audio input
    // set in [pins] or [[changes]] is static at the levels given.
    bool CheckSettable(const toml::source_region& where, const sehost::PinInfo& pin);

private:
    std::string m_source;
    const std::vector<sehost::PinInfo>& m_pins;
    std::string m_error;
};

}  // namespace modhost
