// `modhost check MODULE [--seed N] [--only PATTERN] [--json FILE]`.
#pragma once

#include "Commands.h"

namespace modhost {

void AddCheckCommand(CLI::App& app, CommandRun& run);

}  // namespace modhost
