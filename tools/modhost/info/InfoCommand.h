// `modhost info MODULE`.
#pragma once

#include "Command.h"

namespace modhost {

void AddInfoCommand(CLI::App& app, CommandRun& run);

}  // namespace modhost
