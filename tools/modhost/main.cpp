// modhost: hosts a module library from the command line.
#include <CLI/CLI.hpp>

#include "Commands.h"

int main(int argc, char** argv) {
    CLI::App app{"Hosts a module library from the command line."};
    app.require_subcommand(1);
    modhost::CommandRun run;
    modhost::AddInfoCommand(app, run);
    modhost::AddRunCommand(app, run);
    CLI11_PARSE(app, argc, argv);
    return run();
}
