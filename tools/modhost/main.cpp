// modhost: hosts a module library from the command line.
#include <CLI/CLI.hpp>

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "CheckCommand.h"
#include "Command.h"
#include "InfoCommand.h"
#include "ProjectVersion.h"
#include "RunCommand.h"

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Reports end their lines with "\n" on every target, so that a report in
    // a pipe or a file compares with the native one.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    CLI::App app{"Hosts a module library from the command line."};
    app.set_version_flag("--version", "modhost " ZR_RUKEL_VERSION);
    // Options start with '-' on every target: on Windows an absolute path
    // handed over by wine (/home/...) is a path, not a /option. The
    // subcommands added below inherit this.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    modhost::CommandRun run;
    modhost::AddInfoCommand(app, run);
    modhost::AddRunCommand(app, run);
    modhost::AddCheckCommand(app, run);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help is a success; every other complaint about the command line
        // is the user's mistake.
        return app.exit(error) == 0 ? modhost::kExitOk : modhost::kExitUserError;
    }
    return run();
}
