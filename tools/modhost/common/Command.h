// What every subcommand of modhost is. Each command's Add...Command (in
// its own room: run/, info/, check/) registers it on the application; when
// that subcommand is chosen on the command line, `run` is set to its work,
// which answers the program's exit status.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace modhost {

using CommandRun = std::function<int()>;

// Exit statuses shared by the subcommands. Each command gives 1 and 3 its
// own meanings (run: modhost itself failed, the module ended the process;
// check: a check failed).
inline constexpr int kExitOk = 0;
// A mistake of the user, with a message: a module that is missing or
// unloadable, has no main or a bad record; a scenario or option that does
// not fit.
inline constexpr int kExitUserError = 2;

}  // namespace modhost
