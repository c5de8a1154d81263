/*
 * Turns a TOML scenario into a filled Scenario, checked against a module's pins. ParseScenario
 * keeps the document together with its source name; ScenarioPinCount needs only that document, so
 * it works before any pins are known; ResolveScenario then runs the Read functions in turn. They
 * share one ScenarioReader, and the first failure stops the chain and becomes the error text. Each
 * step builds on what earlier ones left in the Scenario: the rate and frame count place the
 * changes, and the audio inputs and sorted changes are joined into static signals at the end.
 */
#include "Scenario.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "PinSettings.h"
#include "ScenarioReader.h"
#include "ScenarioSignal.h"
#include "se_sdk/se_protocol.h"

namespace modhost {

// The source name travels with the table because ScenarioPinCount and ResolveScenario run later
// and start their messages with it.
struct ParsedScenario {
    toml::table table;
    std::string source;
};

namespace {

// Longer runs would take the host's 32-bit sample clock round more than
// half its range.
constexpr int64_t kMaxFrames = int64_t{1} << 31;
// This bound and the next fit in int32_t, so ReadRunSettings can narrow the checked values without
// loss.
constexpr int64_t kMaxBlockSize = 65536;
constexpr int64_t kMaxSampleRate = 1000000;

bool IsAudioInput(const sehost::PinInfo& pin) {
    return pin.datatype == DatatypeAudio && pin.direction != DirectionOutput;
}

// Narrower than ScenarioReader::CheckSettable, which lets audio inputs through: their levels
// become signals in ReadStaticInputs and get no entry in `initial`.
bool IsSettable(const sehost::PinInfo& pin) {
    return pin.datatype != DatatypeAudio && pin.direction != DirectionOutput;
}

// sample_rate, block_size, start_clock, title, and the duration.
bool ReadRunSettings(ScenarioReader& reader, const toml::table& top, Scenario* scenario) {
    // The whole top level is checked here, including the keys that other functions read, so a new
    // top-level key must be added to this list or every scenario using it is refused. An absent
    // optional setting leaves the field as the caller passed it.
    if (!reader.OnlyKeys(top,
                         {"title", "sample_rate", "block_size", "duration", "frames", "start_clock",
                          "pin_count", "pins", "signals", "changes"},
                         "the scenario")) {
        return false;
    }
    if (const toml::node* title = top.get("title")) {
        if (!title->is_string()) return reader.Fail(*title, "title must be a string");
        scenario->title = title->as_string()->get();
    }
    if (const toml::node* rate = top.get("sample_rate")) {
        const auto value = reader.Integer(*rate, "sample_rate", 1, kMaxSampleRate);
        if (!value) return false;
        scenario->sample_rate = static_cast<int32_t>(*value);
    }
    if (const toml::node* block = top.get("block_size")) {
        const auto value = reader.Integer(*block, "block_size", 1, kMaxBlockSize);
        if (!value) return false;
        scenario->block_size = static_cast<int32_t>(*value);
    }
    if (const toml::node* clock = top.get("start_clock")) {
        const auto value = reader.Integer(*clock, "start_clock", 0, UINT32_MAX);
        if (!value) return false;
        scenario->start_clock = static_cast<uint32_t>(*value);
    }

    const toml::node* duration = top.get("duration");
    const toml::node* frames = top.get("frames");
    if (duration != nullptr && frames != nullptr) {
        return reader.Fail(*frames, "give either duration (seconds) or frames, not both");
    }
    if (duration != nullptr) {
        const auto seconds = reader.Number(*duration, "duration");
        if (!seconds) return false;
        if (*seconds <= 0.0) {
            return reader.Fail(*duration,
                               "the duration must be positive, not " + NumberText(*seconds) + " s");
        }
        // Uses the sample rate set above, so the rate has to be read first. 0.5 s at 44100 gives
        // 22050 frames; 0.00001 s gives 0.441, which rounds to 0 and is refused although the
        // duration is positive.
        const double count = std::round(*seconds * scenario->sample_rate);
        // Compared while still a double, since converting a double too large for the integer type
        // is undefined behaviour.
        if (count < 1.0 || count > static_cast<double>(kMaxFrames)) {
            return reader.Fail(*duration, "a duration of " + NumberText(*seconds) + " s is " +
                                              NumberText(count) + " frames; it must be from 1 to " +
                                              std::to_string(kMaxFrames));
        }
        scenario->frames = static_cast<uint64_t>(count);
        return true;
    }
    if (frames != nullptr) {
        // Gives zero and negative counts the same wording as a bad duration. A value that is not
        // an integer skips this test and is refused by Integer below.
        if (const auto* count = frames->as_integer(); count != nullptr && count->get() <= 0) {
            return reader.Fail(*frames, "the duration must be positive, not " +
                                            std::to_string(count->get()) + " frames");
        }
        const auto count = reader.Integer(*frames, "frames", 1, kMaxFrames);
        if (!count) return false;
        scenario->frames = static_cast<uint64_t>(*count);
        return true;
    }
    return reader.Fail(top.source(), "the scenario needs a duration (seconds) or frames");
}

// [pins]: the values at frame 0, the scenario's or else the pins' defaults;
// the audio inputs given a level go into `static_inputs`.
bool ReadInitialValues(ScenarioReader& reader, const toml::table& top,
                       const std::vector<sehost::PinInfo>& pins, Scenario* scenario,
                       std::vector<PinSetting>* static_inputs) {
    // Indexed by pin.index, so the indexes must run from 0 to pins.size() - 1. An empty entry
    // means the scenario did not name the pin, and its default is used below.
    std::vector<std::optional<PinSetting>> chosen(pins.size());
    if (const toml::node* pins_node = top.get("pins")) {
        const toml::table* table = pins_node->as_table();
        if (table == nullptr) return reader.Fail(*pins_node, "[pins] must be a table");
        for (auto&& [key, value] : *table) {
            const sehost::PinInfo* pin = reader.FindPin(key.source(), key.str());
            // FindPin and CheckSettable have already recorded the failure with its place, so
            // returning false is enough.
            if (pin == nullptr || !reader.CheckSettable(key.source(), *pin)) return false;
            auto setting = ReadSetting(reader, *pin, value);
            if (!setting) return false;
            // An audio level is set aside because it turns into a signal, which cannot be settled
            // until ReadSignals and ReadChanges have run.
            if (pin->datatype == DatatypeAudio)
                static_inputs->push_back(*setting);
            else
                chosen[static_cast<size_t>(pin->index)] = *setting;
        }
    }
    scenario->initial.clear();
    // Two passes over the same pins, parameters first and then the rest, each in pin order. With
    // pin 0 an input, pin 1 a parameter and pin 2 an output, `initial` holds pin 1, then pin 0;
    // the output is skipped in both passes.
    for (const bool parameters : {true, false}) {
        for (const sehost::PinInfo& pin : pins) {
            if (!IsSettable(pin) || (pin.direction == DirectionParameter) != parameters) continue;
            const auto& setting = chosen[static_cast<size_t>(pin.index)];
            scenario->initial.push_back(setting ? *setting : DefaultSetting(pin));
        }
    }
    return true;
}

// [signals]: one per audio input; the inputs not named get silence.
bool ReadSignals(ScenarioReader& reader, const toml::table& top,
                 const std::vector<sehost::PinInfo>& pins, const std::string& base_dir,
                 Scenario* scenario) {
    scenario->inputs.clear();
    // Every audio input gets its entry before [signals] is looked at, so the early return for a
    // missing table still leaves a complete list, all silent and with `given` false.
    for (const sehost::PinInfo& pin : pins) {
        if (IsAudioInput(pin)) {
            scenario->inputs.push_back(
                AudioInput{pin.index, pin.name.value_or(""), ConstantSignal{}, false});
        }
    }
    const toml::node* signals_node = top.get("signals");
    if (signals_node == nullptr) return true;
    const toml::table* table = signals_node->as_table();
    if (table == nullptr) return reader.Fail(*signals_node, "[signals] must be a table");
    for (auto&& [key, value] : *table) {
        const sehost::PinInfo* pin = reader.FindPin(key.source(), key.str());
        if (pin == nullptr) return false;
        if (!IsAudioInput(*pin)) {
            return reader.Fail(
                key.source(),
                Quoted(key.str()) + " is not an audio input; a signal feeds only those");
        }
        // Takes the sample rate from the scenario, so ReadRunSettings must have run.
        auto signal =
            ReadSignal(reader, value, std::string(key.str()), scenario->sample_rate, base_dir);
        if (!signal) return false;
        // Matched by pin index. The IsAudioInput test above is the same one that filled `inputs`,
        // so the pin found has an entry here.
        for (AudioInput& input : scenario->inputs) {
            if (input.pin == pin->index) {
                input.signal = *signal;
                input.given = true;
            }
        }
    }
    return true;
}

// [[changes]]: each at a time within the run, sorted by it.
bool ReadChanges(ScenarioReader& reader, const toml::table& top, Scenario* scenario) {
    scenario->changes.clear();
    const toml::node* changes_node = top.get("changes");
    if (changes_node == nullptr) return true;
    // [[changes]] parses as an array of tables, while a single-bracket [changes] is a table and
    // fails here.
    const toml::array* list = changes_node->as_array();
    if (list == nullptr) return reader.Fail(*changes_node, "changes must be written [[changes]]");
    for (const toml::node& entry : *list) {
        const toml::table* change = entry.as_table();
        if (change == nullptr) return reader.Fail(entry, "each change must be a table");
        if (!reader.OnlyKeys(*change, {"at", "frame", "pin", "value"}, "a change")) return false;
        const toml::node* at = change->get("at");
        const toml::node* frame = change->get("frame");
        const toml::node* pin_name = change->get("pin");
        const toml::node* value = change->get("value");
        // True when both are missing and also when both are given, so exactly one of them gets
        // past.
        if ((at == nullptr) == (frame == nullptr)) {
            return reader.Fail(entry,
                               "a change needs its time: at (seconds) or frame, one of them");
        }
        if (pin_name == nullptr || !pin_name->is_string() || value == nullptr) {
            return reader.Fail(entry, "a change needs pin = \"NAME\" and value = ...");
        }
        TimedChange timed;
        if (at != nullptr) {
            const auto seconds = reader.Number(*at, "at");
            if (!seconds) return false;
            // Refused before the conversion below, where a negative frame would wrap to a huge
            // unsigned one.
            if (*seconds < 0.0) return reader.Fail(*at, "a change cannot come before the run");
            timed.frame = static_cast<uint64_t>(std::llround(*seconds * scenario->sample_rate));
        } else {
            const auto count = reader.Integer(*frame, "frame", 0, kMaxFrames);
            if (!count) return false;
            timed.frame = static_cast<uint64_t>(*count);
        }
        // Frames count from 0, so a run of 44100 frames ends at 44099. At 44100 Hz, a change at
        // 1.0 s lands on frame 44100 and is refused. ReadRunSettings guarantees at least one
        // frame, so the subtraction in the message cannot wrap.
        if (timed.frame >= scenario->frames) {
            return reader.Fail(at != nullptr ? *at : *frame,
                               "the change comes at frame " + std::to_string(timed.frame) +
                                   ", after the run's last frame (" +
                                   std::to_string(scenario->frames - 1) + ")");
        }
        const sehost::PinInfo* pin =
            reader.FindPin(pin_name->source(), pin_name->as_string()->get());
        if (pin == nullptr || !reader.CheckSettable(pin_name->source(), *pin)) return false;
        auto setting = ReadSetting(reader, *pin, *value);
        if (!setting) return false;
        timed.setting = *setting;
        scenario->changes.push_back(timed);
    }
    // ReadStaticInputs copies levels in this order, so sorting here is what makes each input's
    // levels ascend by frame.
    std::stable_sort(scenario->changes.begin(), scenario->changes.end(),
                     [](const TimedChange& a, const TimedChange& b) { return a.frame < b.frame; });
    return true;
}

// The audio inputs given levels in [pins] or [[changes]] become static
// signals: the level of [pins] (or 0) from frame 0, each change from its
// frame. A signal of [signals] is the other way to feed an input, not both.
bool ReadStaticInputs(ScenarioReader& reader, const toml::table& top,
                      const std::vector<PinSetting>& static_inputs, Scenario* scenario) {
    for (AudioInput& input : scenario->inputs) {
        // Starts from level 0 at frame 0, so the signal is defined before its first change. A
        // [pins] level of 0.5 and a change to 1.0 at frame 100 give {0, 0.5}, {100, 1.0}; without
        // the [pins] entry the first level stays 0.
        StaticSignal levels{{StaticLevel{0, 0.0}}};
        bool set = false;
        for (const PinSetting& setting : static_inputs) {
            if (setting.pin != input.pin) continue;
            levels.levels.front().value = setting.number;
            set = true;
        }
        // The changes are copied, not moved: those for audio inputs also stay in
        // scenario->changes, so code walking that list meets them too.
        for (const TimedChange& change : scenario->changes) {
            if (change.setting.pin != input.pin) continue;
            levels.levels.push_back(StaticLevel{change.frame, change.setting.number});
            set = true;
        }
        // An input without static levels keeps what ReadSignals gave it, a signal or silence.
        if (!set) continue;
        // At this point `given` can only come from ReadSignals, which sets it for a pin found by
        // its key in [signals]. That is why the table and the entry looked up below must exist.
        if (input.given) {
            const toml::node* signals = top.get("signals");
            const toml::node* signal = signals->as_table()->get(input.pin_name);
            return reader.Fail(signal->source(),
                               Quoted(input.pin_name) +
                                   " has static levels in [pins] or [[changes]]; a signal "
                                   "under [signals] is the other way to feed it, not both");
        }
        input.signal = std::move(levels);
        input.given = true;
    }
    return true;
}

}  // namespace

// Relies on toml++ being built with its exceptions off: a syntax error then comes back as a value
// that can be tested. Callers can hold the result without seeing the struct, since a shared_ptr
// remembers how to destroy it.
std::shared_ptr<const ParsedScenario> ParseScenario(const std::string& text,
                                                    const std::string& source, std::string* error) {
    toml::parse_result result = toml::parse(text, source);
    if (!result) {
        const toml::parse_error& failure = result.error();
        *error = source + ":" + std::to_string(failure.source().begin.line) + ":" +
                 std::to_string(failure.source().begin.column) +
                 ": syntax error: " + std::string(failure.description());
        return nullptr;
    }
    auto parsed = std::make_shared<ParsedScenario>();
    parsed->table = std::move(result).table();
    parsed->source = source;
    return parsed;
}

// Leaves `count` untouched when the key is absent, so the caller's value stands.
bool ScenarioPinCount(const ParsedScenario& parsed, std::optional<int32_t>* count,
                      std::string* error) {
    const toml::node* node = parsed.table.get("pin_count");
    if (node == nullptr) return true;
    // A named, empty list, because the reader keeps a reference to its pins. Integer never looks
    // at them.
    const std::vector<sehost::PinInfo> no_pins;
    ScenarioReader reader(parsed.source, no_pins);
    const auto value = reader.Integer(*node, "pin_count", 0, kMaxPinCount);
    if (!value) {
        *error = reader.Error();
        return false;
    }
    *count = static_cast<int32_t>(*value);
    return true;
}

// On failure `scenario` may be partly filled, so it should be used only after a true result.
bool ResolveScenario(const ParsedScenario& parsed, const std::vector<sehost::PinInfo>& pins,
                     const std::string& base_dir, Scenario* scenario, std::string* error) {
    ScenarioReader reader(parsed.source, pins);
    const toml::table& top = parsed.table;
    scenario->source = parsed.source;
    // In this order: the signals and changes need the sample rate and duration.
    std::vector<PinSetting> static_inputs;
    // ReadStaticInputs comes last because it needs the inputs built by ReadSignals and the changes
    // sorted by ReadChanges.
    if (!ReadRunSettings(reader, top, scenario) ||
        !ReadInitialValues(reader, top, pins, scenario, &static_inputs) ||
        !ReadSignals(reader, top, pins, base_dir, scenario) ||
        !ReadChanges(reader, top, scenario) ||
        !ReadStaticInputs(reader, top, static_inputs, scenario)) {
        *error = reader.Error();
        return false;
    }
    // An empty title counts as none; a source of "tests/slow.toml" then gives "slow.toml".
    if (scenario->title.empty()) {
        scenario->title = std::filesystem::path(parsed.source).filename().string();
    }
    return true;
}

}  // namespace modhost
