// `modhost run MODULE [SCENARIO] [-o DIR] [--svg] [--no-plot] [--raw-output
// FILE]`: runs a scenario through a module and writes into DIR the WAV file
// of its audio pins, a plot of them, and whatever the module itself writes
// there (its data file), then prints a summary.
//
// Everything that touches the module happens in a child process (see
// common/ChildProcess.h), and with DIR as that process's working directory, so a
// module's relative file names land in DIR. A scenario or module that is
// wrong is refused before DIR is created or anything is written.
#include <CLI/CLI.hpp>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "ChildProcess.h"
#include "DefaultScenario.h"
#include "DirectorySnapshot.h"
#include "OutputTrace.h"
#include "Plot.h"
#include "ProgressBar.h"
#include "RunCommand.h"
#include "RunSummary.h"
#include "SampleFiles.h"
#include "Scenario.h"
#include "ScenarioRunner.h"
#include "SoundFile.h"
#include "host/ModuleLibrary.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1;      // modhost itself failed
// Run also tells the module's end from modhost's own statuses by this number, so nothing in
// RunScenario may return it.
constexpr int kExitModuleEnded = 3;  // the module ended the process (a failed kit check)

constexpr const char* kWavFile = "signals.wav";
constexpr const char* kPlotScript = "plot.gp";
constexpr const char* kPlotPng = "plot.png";
constexpr const char* kPlotSvg = "plot.svg";
// Outputs with more values than this are listed in part.
constexpr size_t kShownValues = 48;

// Filled while the command line is parsed, then read by both the parent and the child process.
// Relative paths in it are relative to the directory modhost was started in.
struct RunOptions {
    std::string module_path;
    std::string scenario_path;  // empty: the built-in default
    std::string dir = "out";
    bool svg = false;
    bool no_plot = false;
    std::string raw_output;  // empty: none
    bool in_child = false;
};

// Prints the message and gives back the status, so a caller can refuse in one return statement.
int UserError(const std::string& message) {
    std::cerr << "modhost: " << message << "\n";
    return kExitUserError;
}

// The name as the user would type it from the starting directory, with forward slashes on every
// target: "out" and "signals.wav" give "out/signals.wav". For display; files are opened by their
// bare names once the process works in DIR.
std::string Shown(const fs::path& dir, const std::string& name) {
    return (dir / name).generic_string();
}

// The plot's subtitle, for example "at the start: Gain 0.5, Mode Fast"; empty when the scenario
// has no initial settings.
std::string StartValues(const Scenario& scenario) {
    std::string shown;
    for (const PinSetting& setting : scenario.initial) {
        shown += (shown.empty() ? "" : ", ") + setting.pin_name + " " + setting.shown;
    }
    return shown.empty() ? "" : "at the start: " + shown;
}

// The work of the child process. Returns the exit status.
int RunScenario(const RunOptions& options) {
    std::string text;
    std::string source;
    // Taken before the process moves into DIR further down. A scenario file replaces it with its
    // own directory, so what ResolveScenario looks up depends on where the scenario is, not on
    // where modhost was started.
    fs::path base_dir = fs::current_path();
    if (options.scenario_path.empty()) {
        text = kDefaultScenario;
        source = "default scenario";
    } else {
        std::ifstream in(options.scenario_path, std::ios::binary);
        if (!in) return UserError("cannot read the scenario " + options.scenario_path);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        source = options.scenario_path;
        base_dir = fs::absolute(options.scenario_path).parent_path();
    }
    std::string error;
    const auto parsed = ParseScenario(text, source, &error);
    if (parsed == nullptr) return UserError(error);

    sehost::HostFailure failure;
    auto library = sehost::ModuleLibrary::Load(options.module_path, &failure);
    if (library == nullptr) return UserError(failure.message);
    // Comes before CreateInstance, so that it is already in effect while the module's own creation
    // code runs.
    ReportMessageBoxesOnStderr(reinterpret_cast<const void*>(library->Entry()));
    sehost::InstanceOptions instance_options;
    // The scenario's block size is not known yet, because resolving it needs the instance's pins.
    // The instance is therefore made for the largest block.
    instance_options.max_block_frames = kMaxBlockFrames;
    auto instance = library->CreateInstance(&failure, instance_options);
    if (instance == nullptr) return UserError(failure.message);

    std::optional<int32_t> pin_count;
    if (!ScenarioPinCount(*parsed, &pin_count, &error)) return UserError(error);
    // Must come before ResolveScenario, which is given the instance's pins and would otherwise see
    // the list as it was before the count changed.
    if (pin_count) instance->SetPinCount(*pin_count);
    Scenario scenario;
    if (!ResolveScenario(*parsed, instance->Pins(), base_dir.string(), &scenario, &error)) {
        return UserError(error);
    }
    SignalContext context{static_cast<double>(scenario.sample_rate), scenario.frames};
    // One signal per entry of scenario.inputs, in the same order. They are made before the output
    // directory so that a bad signal is refused with nothing written.
    std::vector<std::unique_ptr<Signal>> signals;
    for (const AudioInput& input : scenario.inputs) {
        signals.push_back(MakeSignal(input.signal, context, &error));
        if (signals.back() == nullptr)
            return UserError(source + ": " + input.pin_name + ": " + error);
    }

    // Only now is anything written.
    const fs::path dir = options.dir;
    // Made absolute while the starting directory is still current; after the move into DIR a
    // relative FILE would land in there instead.
    const std::string raw_output =
        options.raw_output.empty() ? "" : fs::absolute(options.raw_output).string();
    std::error_code fs_error;
    fs::create_directories(dir, fs_error);
    // An existing directory is no error for create_directories, so running again into the same DIR
    // works. The second test catches a path that is something other than a directory.
    if (fs_error || !fs::is_directory(dir, fs_error)) {
        return UserError("cannot make the output directory " + options.dir);
    }
    // From here on a relative name means a file in DIR, for the module as well as for the WAV
    // file, the plot script and the images below.
    fs::current_path(dir, fs_error);
    if (fs_error) return UserError("cannot work in " + options.dir + ": " + fs_error.message());
    // Taken before a sink creates its file and before the module runs, so the comparison after the
    // run shows what changed in between.
    const DirectorySnapshot before = TakeSnapshot(".");

    const std::vector<AudioChannel> channels = AudioChannels(instance->Pins());
    OutputTrace outputs(channels, kShownValues);
    PlotTrace plot(channels, scenario.frames, scenario.sample_rate);
    // Holds plain pointers to the sinks, each of which is owned by a local that lives until the
    // function returns. The WAV and raw sinks join when they are in use.
    std::vector<BlockSink*> sinks{&outputs, &plot};
    std::vector<std::string> notes;
    std::unique_ptr<WavSink> wav;
    if (channels.empty()) {
        notes.push_back("no WAV file and no plot: the module has no audio pins");
    } else if (SoundFilesAvailable()) {
        wav = WavSink::Create(kWavFile, channels.size(), scenario.sample_rate, &error);
        if (wav == nullptr)
            return UserError("cannot create " + Shown(dir, kWavFile) + ": " + error);
        sinks.push_back(wav.get());
    } else {
        notes.push_back("no WAV file: this build of modhost has no libsndfile");
    }
    std::unique_ptr<RawOutputSink> raw;
    if (!raw_output.empty()) {
        raw = RawOutputSink::Create(raw_output, channels, &error);
        if (raw == nullptr) return UserError(error);
        sinks.push_back(raw.get());
    }

    ScenarioRunner runner(*instance, scenario, std::move(signals));
    RunLog log;
    {
        // The scope ends the bar before anything else is printed: its destructor clears it from
        // the terminal.
        ProgressBar bar(scenario.frames);
        log = runner.Run(sinks, [&bar](uint64_t done) { bar.Update(done); });
    }
    // Whatever else is in the directory is the module's: its data file.
    const std::string raw_name =
        raw_output.empty() || fs::path(raw_output).parent_path() != fs::current_path()
            ? ""
            : fs::path(raw_output).filename().string();
    // Leaves out modhost's own files, including those of an earlier run into the same DIR and
    // names that end like an unfinished file's. `raw_name` is empty unless FILE lies directly in
    // DIR. This runs before the sinks are finished and the plot is drawn.
    const std::vector<FileComparison> module_files =
        Compare(before, TakeSnapshot("."), [&raw_name](const std::string& name) {
            return name != kWavFile && name != kPlotScript && name != kPlotPng &&
                   name != kPlotSvg && name != raw_name && !name.ends_with(PartialName(""));
        });

    std::vector<WrittenFile> written;
    if (wav != nullptr) {
        // Finished before the file is listed, so the summary does not name a WAV file that could
        // not be completed.
        if (!wav->Finish(&error)) return UserError(error);
        std::string names;
        for (const AudioChannel& channel : channels)
            names += (names.empty() ? "" : ", ") + channel.name;
        written.push_back({Shown(dir, kWavFile), "the audio pins (" + names +
                                                     "), 32-bit float WAV, " +
                                                     std::to_string(scenario.sample_rate) + " Hz"});
    }
    if (raw != nullptr) {
        if (!raw->Finish(&error)) return UserError(error);
        written.push_back(
            {options.raw_output, "the outputs' samples, raw little-endian 32-bit floats"});
    }
    // The points were collected during the run even with --no-plot; the option skips the script
    // and the drawing.
    if (!options.no_plot && !channels.empty()) {
        PlotRequest request;
        request.title =
            scenario.title + " - " + instance->Info().name.value_or(options.module_path);
        request.subtitle = StartValues(scenario);
        request.changes = log.sent;
        // The cast keeps the fraction: 72000 frames at 48000 Hz are 1.5 seconds, where integer
        // division would give 1.
        request.seconds = static_cast<double>(scenario.frames) / scenario.sample_rate;
        request.sample_rate = scenario.sample_rate;
        request.images.push_back(kPlotPng);
        if (options.svg) request.images.push_back(kPlotSvg);
        std::string note;
        // A plot that cannot be drawn becomes a note in the summary. The run still counts as done,
        // and neither the images nor the script are listed as written.
        if (DrawPlot(plot, request, kPlotScript, &note)) {
            for (const std::string& image : request.images) {
                written.push_back({Shown(dir, image), "the signals over time, pin changes marked"});
            }
            written.push_back({Shown(dir, kPlotScript), "the gnuplot script that drew it"});
        } else {
            notes.push_back(note);
        }
    }
    for (const FileComparison& file : module_files) {
        // Without an `after` state there is no such file now, so it is not listed as written. It
        // still goes to the summary through module_files.
        if (file.after) written.push_back({Shown(dir, file.name), "the module's data file"});
    }

    // Mostly pointers to locals of this function, so it has to be printed before they go out of
    // scope.
    RunSummary summary;
    summary.module_path = options.module_path;
    summary.instance = instance.get();
    summary.scenario = &scenario;
    summary.log = &log;
    summary.outputs = &outputs.Traces();
    summary.shown_values = kShownValues;
    summary.module_files = module_files;
    summary.dir = options.dir;
    summary.written = written;
    summary.notes = notes;
    PrintRunSummary(summary, std::cout);
    return kExitOk;
}

// modhost's own failures (a file system that refuses, memory that runs out)
// end the child with status 1 and a message, not as if the module had ended it.
int RunScenarioGuarded(const RunOptions& options) {
    try {
        return RunScenario(options);
    } catch (const std::exception& failure) {
        std::cerr << "modhost: " << failure.what() << "\n";
        return kExitFailure;
    }
}

// The parent starts a child and turns its end into an exit status. A process started with the
// child flag goes straight to the scenario, or it would start a child of its own. Both routes use
// the guarded call, so an exception from modhost is reported the same way.
int Run(const RunOptions& options) {
    if (options.in_child) return RunScenarioGuarded(options);
    const ChildEnd end = RunChild({}, [&options] { return RunScenarioGuarded(options); });
    if (!end.started) {
        std::cerr << "modhost: cannot start the process that hosts the module: "
                  << end.start_failure << "\n";
        return kExitFailure;
    }
    std::string report = end.errors;
    std::erase(report, '\r');
    // An ordinary end, good or bad: the child's messages are repeated as they are and its status
    // becomes modhost's. Status 3 and an abnormal end go on to the report below.
    if (end.exited && end.code != kExitModuleEnded) {
        std::cerr << report;
        return end.code;
    }
    // The module ended the process in the middle of the run: what was being
    // written is incomplete.
    std::error_code ignored;
    // The child changed its own working directory, not this one's, so DIR is put in front here.
    // The raw output's name is used as given, since the child resolved it from this same
    // directory. Errors are ignored because the file may not exist, for example when the module
    // ended the process while it was loading.
    fs::remove(fs::path(options.dir) / PartialName(kWavFile), ignored);
    if (!options.raw_output.empty()) fs::remove(PartialName(options.raw_output), ignored);
    std::cerr << "modhost: the module ended the process ("
              << (end.exited ? "exit code " + std::to_string(end.code) : DescribeAbnormalEnd(end))
              << ")";
    if (report.empty()) {
        std::cerr << " without a message\n";
    } else {
        std::cerr << ":\n";
        std::istringstream lines(report);
        // Indented to set the module's words apart from modhost's own line above them.
        for (std::string line; std::getline(lines, line);) std::cerr << "  " << line << "\n";
    }
    return kExitModuleEnded;
}

}  // namespace

// Declares the options and leaves the finished command in `run`, which main calls after parsing.
void AddRunCommand(CLI::App& app, CommandRun& run) {
    CLI::App* command = app.add_subcommand(
        "run", "Run a scenario through a module: its audio, a plot, its data file, a summary.");
    command->footer(
        "Writes into DIR the audio of every audio pin as one 32-bit float WAV file\n"
        "(signals.wav), a plot of it (plot.png, drawn by gnuplot from plot.gp) and the files\n"
        "that the module writes itself, such as its data file: the module runs with DIR as\n"
        "its working directory. Builds without libsndfile write no WAV file, and no plot is\n"
        "drawn without a gnuplot on PATH; a note says so.\n"
        "Exit status: 0 done; 1 modhost itself failed; 2 a mistake (module, scenario or\n"
        "option), nothing written; 3 the module ended the process (a failed kit check,\n"
        "whose message is shown).");
    // Shared between the parser, which writes into it, and the stored command, which reads it
    // after this function has returned.
    auto options = std::make_shared<RunOptions>();
    command
        ->add_option("MODULE", options->module_path,
                     "The module library, eg: build/native/Module.so")
        ->required();
    // Not required: when it is left out, the path stays empty and RunScenario takes the built-in
    // text.
    command->add_option(
        "SCENARIO", options->scenario_path,
        std::string("A scenario file (TOML); without one, the built-in ") + kDefaultScenarioFile);
    command->add_option("-o,--output", options->dir, "The directory to write into")
        ->capture_default_str();
    command->add_flag("--svg", options->svg, "Also draw the plot as plot.svg");
    command->add_flag("--no-plot", options->no_plot, "Draw no plot");
    command
        ->add_option("--raw-output", options->raw_output,
                     "Also write the outputs' samples to FILE, raw little-endian 32-bit floats\n"
                     "with no header (to compare runs with cmp)")
        ->option_text("FILE");
    // Set only by modhost itself, on the process it starts to host the module.
    command->add_flag(kChildFlag, options->in_child)->group("");
    // The inner lambda copies the shared pointer, which keeps the options alive until the command
    // has run. `run` itself is held by reference and must outlive the parse.
    command->callback([&run, options] { run = [options] { return Run(*options); }; });
}

}  // namespace modhost
