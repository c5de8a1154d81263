// A pin's value in a scenario, read and checked against the pin's datatype,
// and the value a pin gets when the scenario says nothing about it.
#pragma once

#include <optional>

#include "Scenario.h"
#include "ScenarioReader.h"

namespace modhost {

// `value` as a setting of `pin` (an audio input's: its static level); null
// after a failure.
std::optional<PinSetting> ReadSetting(ScenarioReader& reader, const sehost::PinInfo& pin,
                                      const toml::node& value);

// The pin's default text as a setting: what the host sends when the
// scenario says nothing about the pin.
PinSetting DefaultSetting(const sehost::PinInfo& pin);

}  // namespace modhost
