// `modhost info MODULE`: the module as a host presents it, its name,
// identifier, about text and pin table, and the version of modhost that
// shows it.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "InfoCommand.h"
#include "PinTable.h"
#include "ProjectVersion.h"
#include "host/ModuleLibrary.h"

namespace modhost {

namespace {

// Splits the text with getline, so a final newline adds no blank row and an empty text prints
// nothing. A tab becomes four spaces whatever its column: "a\tb" is shown as "a    b".
void PrintAbout(const std::string& about, std::ostream& out) {
    std::istringstream lines(about);
    for (std::string line; std::getline(lines, line);) {
        std::string shown;
        for (const char c : line) shown += c == '\t' ? std::string(4, ' ') : std::string(1, c);
        out << "  " << shown << '\n';
    }
}

struct InfoOptions {
    std::string module_path;
};

int RunInfo(const InfoOptions& options) {
    const std::string& module_path = options.module_path;
    sehost::HostFailure failure;
    auto library = sehost::ModuleLibrary::Load(module_path, &failure);
    std::unique_ptr<sehost::HostedInstance> instance;
    // A failed load leaves `instance` null as well, so one test below covers both steps, and
    // `failure` holds the message of the one that failed.
    if (library != nullptr) instance = library->CreateInstance(&failure);
    if (instance == nullptr) {
        std::cerr << "modhost: " << failure.message << '\n';
        return kExitUserError;
    }

    const sehost::ModuleInfo& module = instance->Info();
    std::cout << "Module:      " << module_path << '\n'
              << "Host:        modhost " ZR_RUKEL_VERSION "\n";
    if (module.described) {
        std::cout << "Name:        " << module.name.value_or("(null)") << '\n'
                  << "Identifier:  " << module.unique_id.value_or("(null)") << '\n'
                  << "About:\n";
        PrintAbout(module.about.value_or(""), std::cout);
    } else {
        std::cout << "(the module gives no module description)\n";
    }
    std::cout << "SDK version: " << instance->SdkVersion() << '\n'
              << "Pins (" << instance->Pins().size() << "):\n";
    PrintPinTable(instance->Pins(), std::cout);
    return kExitOk;
}

}  // namespace

void AddInfoCommand(CLI::App& app, CommandRun& run) {
    CLI::App* info = app.add_subcommand("info", "Show a module's description and its pins.");
    // Shared, because the parser writes into it and the stored command reads it after this
    // function has returned.
    auto options = std::make_shared<InfoOptions>();
    info->add_option("MODULE", options->module_path, "The module library, eg: build/native/Module.so")
        ->required();
    // Parsing stores the command and does not run it: main calls `run` once app.parse has
    // returned, outside the handler for command line errors. `run` is captured by reference, so it
    // must outlive the parse.
    info->callback([&run, options] { run = [options] { return RunInfo(*options); }; });
}

}  // namespace modhost
