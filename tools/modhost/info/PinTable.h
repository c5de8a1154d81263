// How modhost shows a module's pins: one aligned row per pin description.
#pragma once

#include <ostream>
#include <vector>

#include "host/ModuleDescriptions.h"

namespace modhost {

const char* DirectionName(int32_t direction);  // eg: "input"; null for an unknown code
const char* DatatypeName(int32_t datatype);    // eg: "audio"; null for an unknown code

void PrintPinTable(const std::vector<sehost::PinInfo>& pins, std::ostream& out);

}  // namespace modhost
