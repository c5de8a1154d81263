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

// Exit statuses shared by the subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // modhost itself failed (run)
inline constexpr int kExitNoModule = 2;  // missing, unloadable, no main, bad record
inline constexpr int kExitUserError = 2;    // a scenario or option that does not fit
inline constexpr int kExitModuleEnded = 3;  // the module ended the process (a failed kit check)

}  // namespace modhost
