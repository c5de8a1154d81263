// One signal of a scenario's [signals]: a number, for a constant, or a
// table whose type says which generator it is and which settings it takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ScenarioReader.h"
#include "Signals.h"

namespace modhost {

// The signal `node` gives the input `pin_name`, checked against a run at
// `sample_rate`; a sound file is named relative to `base_dir`. Null after
// a failure.
std::optional<SignalSpec> ReadSignal(ScenarioReader& reader, const toml::node& node,
                                     const std::string& pin_name, int32_t sample_rate,
                                     const std::string& base_dir);

}  // namespace modhost
