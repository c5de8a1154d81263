// `modhost run MODULE [SCENARIO] [-o DIR] [--svg] [--no-plot] [--raw-output FILE]`.
#pragma once

#include "Command.h"

namespace modhost {

void AddRunCommand(CLI::App& app, CommandRun& run);

}  // namespace modhost
