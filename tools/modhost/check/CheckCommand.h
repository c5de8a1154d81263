// `modhost check MODULE [--seed N] [--only PATTERN] [--json FILE] [--pin-count N]`,
// `modhost check --list [--only PATTERN]`.
#pragma once

#include "Command.h"

namespace modhost {

void AddCheckCommand(CLI::App& app, CommandRun& run);

}  // namespace modhost
