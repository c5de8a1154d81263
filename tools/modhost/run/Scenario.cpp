/*
 * Turns the text of a TOML scenario into a Scenario for a given list of module pins, and reports
 * the first mistake as source:line:column: message. ParseScenario checks only the syntax and keeps
 * the table. ScenarioPinCount can then read pin_count before the pins are known, and
 * ResolveScenario does the rest once they are. ResolveScenario runs the Read functions in a fixed
 * order over one shared Reader, which holds the pins and the first error. Each step fills part of
 * the Scenario and may use what earlier steps stored, so a failed call leaves it partly filled.
 */
#include "Scenario.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include "se_sdk/se_protocol.h"

namespace modhost {

// A document that passed the syntax check but whose keys and values are not yet checked. The
// source name travels with it because later errors are prefixed with it too.
struct ParsedScenario {
    toml::table table;
    std::string source;
};

namespace {

// Longer runs would take the host's 32-bit sample clock round more than
// half its range.
constexpr int64_t kMaxFrames = int64_t{1} << 31;
// The limits of block_size and sample_rate both fit in 32 bits, so the casts to int32_t after the
// range check lose nothing.
constexpr int64_t kMaxBlockSize = 65536;
constexpr int64_t kMaxSampleRate = 1000000;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Text for messages only. The stream's default precision keeps six significant digits, so 1.0 /
// 48000 reads 2.08333e-05.
std::string NumberText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// The shortest text that reads back as the same float, so 0.1f gives 0.1 and not the digits of its
// double value. to_chars writes no terminator, which is why the string is built up to result.ptr.
std::string FloatText(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Splits the pin's comma-separated extra text into choice names, whose positions are the choice
// indexes. Nothing is trimmed: "Low, High" gives "Low" and " High" with its blank. An absent text
// gives no choices, but a present and empty one gives a single empty name.
std::vector<std::string> Choices(const sehost::PinInfo& pin) {
    std::vector<std::string> choices;
    if (!pin.extra_text) return choices;
    std::string_view rest = *pin.extra_text;
    while (true) {
        const size_t comma = rest.find(',');
        // On the last piece comma is npos, and substr then takes all that remains, so the final
        // name is added before the loop ends.
        choices.emplace_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return choices;
}

// Tests for "not an output" rather than for an input, so a pin of any other direction counts as
// well.
bool IsAudioInput(const sehost::PinInfo& pin) {
    return pin.datatype == DatatypeAudio && pin.direction != DirectionOutput;
}

// Pins that take a value in Scenario::initial. Audio inputs are left out because their levels end
// up as signals in Scenario::inputs.
bool IsSettable(const sehost::PinInfo& pin) {
    return pin.datatype != DatatypeAudio && pin.direction != DirectionOutput;
}

// Walks the document and keeps the first error, with its place.
class Reader {
public:
    // Copies the source name but only refers to the pins, so the vector must outlive the Reader
    // and must not be changed while pointers from FindPin are in use.
    Reader(const std::string& source, const std::vector<sehost::PinInfo>& pins)
        : m_source(source), m_pins(pins) {}

    const std::string& Error() const { return m_error; }

    // Keeps the first message and drops later ones, so a caller may fail again on the way out
    // without hiding the cause. It returns false so that bool callers can write return Fail(...);
    // those returning an optional call it and then return nullopt.
    bool Fail(const toml::source_region& where, const std::string& message) {
        if (m_error.empty()) {
            m_error = m_source + ":" + std::to_string(where.begin.line) + ":" +
                      std::to_string(where.begin.column) + ": " + message;
        }
        return false;
    }
    bool Fail(const toml::node& node, const std::string& message) {
        return Fail(node.source(), message);
    }

    // Every key of `table` must be one of `known`.
    bool OnlyKeys(const toml::table& table, std::initializer_list<std::string_view> known,
                  const std::string& what) {
        for (auto&& [key, node] : table) {
            if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
            std::string list;
            for (std::string_view name : known)
                list += (list.empty() ? "" : ", ") + std::string(name);
            // Points at the key itself, not at its value, since the name is what is wrong.
            return Fail(key.source(), "unknown setting " + Quoted(key.str()) + " in " + what +
                                          "; known: " + list);
        }
        return true;
    }

    // Reads an integer or a float as a double, so 1 and 1.0 are the same to callers. TOML also has
    // nan and inf, which are refused here; the range checks of the callers therefore never meet a
    // NaN.
    std::optional<double> Number(const toml::node& node, const std::string& what) {
        if (const auto* integer = node.as_integer()) return static_cast<double>(integer->get());
        if (const auto* floating = node.as_floating_point()) {
            if (std::isfinite(floating->get())) return floating->get();
            Fail(node, what + " must be a finite number");
            return std::nullopt;
        }
        Fail(node, what + " must be a number");
        return std::nullopt;
    }

    // Both bounds are allowed values. A float is refused even when it is whole, so 48000.0 is no
    // valid sample_rate. The callers cast the result to narrower types and rely on the bounds they
    // pass to make that fit.
    std::optional<int64_t> Integer(const toml::node& node, const std::string& what, int64_t low,
                                   int64_t high) {
        const auto* integer = node.as_integer();
        if (integer == nullptr) {
            Fail(node, what + " must be a whole number");
            return std::nullopt;
        }
        if (integer->get() < low || integer->get() > high) {
            Fail(node, what + " must be from " + std::to_string(low) + " to " +
                           std::to_string(high) + ", not " + std::to_string(integer->get()));
            return std::nullopt;
        }
        return integer->get();
    }

    // An optional number of `table`, into `value`; false only on a bad one.
    bool OptionalNumber(const toml::table& table, std::string_view key, const std::string& what,
                        double* value) {
        // A missing key leaves value untouched, so the default already in the caller's struct
        // stands.
        const toml::node* node = table.get(key);
        if (node == nullptr) return true;
        const auto number = Number(*node, what);
        if (!number) return false;
        *value = *number;
        return true;
    }

    // An optional true or false of `table`, into `value`; false only on a bad one.
    bool OptionalFlag(const toml::table& table, std::string_view key, bool* value) {
        // As with OptionalNumber, a missing key keeps the caller's default and counts as success.
        const toml::node* node = table.get(key);
        if (node == nullptr) return true;
        if (!node->is_boolean()) return Fail(*node, std::string(key) + " must be true or false");
        *value = node->as_boolean()->get();
        return true;
    }

    // Matches the exact name, case included, and takes the first pin if two share it. The result
    // points into the caller's vector. A pin without a name can never be matched, and shows as ""
    // in the error's list.
    const sehost::PinInfo* FindPin(const toml::source_region& where, std::string_view name) {
        for (const sehost::PinInfo& pin : m_pins) {
            if (pin.name && *pin.name == name) return &pin;
        }
        std::string list;
        for (const sehost::PinInfo& pin : m_pins) {
            list += (list.empty() ? "" : ", ") + Quoted(pin.name.value_or(""));
        }
        Fail(where, "unknown pin " + Quoted(name) + "; the module's pins are " + list);
        return nullptr;
    }

    // Refuses the module's outputs, which take no settings. An audio input
    // set in [pins] or [[changes]] is static at the levels given.
    bool CheckSettable(const toml::source_region& where, const sehost::PinInfo& pin) {
        if (pin.direction == DirectionOutput) {
            return Fail(where, Quoted(pin.name.value_or("")) +
                                   " is an output of the module; it cannot be set");
        }
        return true;
    }

    // Checks a value against the pin's datatype and converts it. A level or float goes into
    // number, an enum index or a boolean into choice, and a string into text; shown is the
    // readable form in each case. On nullopt the error has been recorded.
    std::optional<PinSetting> Setting(const sehost::PinInfo& pin, const toml::node& value) {
        PinSetting setting;
        setting.pin = pin.index;
        setting.datatype = pin.datatype;
        setting.pin_name = pin.name.value_or("");
        const std::string name = Quoted(setting.pin_name);
        switch (pin.datatype) {
            case DatatypeAudio:  // an input's static level
            case DatatypeFloat: {
                // Audio and float pins differ here only in the wording of the error and in the
                // "static " before the shown value.
                const bool audio = pin.datatype == DatatypeAudio;
                if (!value.is_number()) {
                    Fail(value, name + (audio ? " is an audio input: its static level must be a number"
                                              : " is a float pin: its value must be a number"));
                    return std::nullopt;
                }
                // is_number has settled the type, but Number is still needed to refuse nan and
                // inf.
                const auto number = Number(value, name);
                if (!number) return std::nullopt;
                setting.number = static_cast<float>(*number);
                // Made from the stored float rather than from the document's double, so it shows
                // the value after rounding to float.
                setting.shown = (audio ? "static " : "") + FloatText(setting.number);
                return setting;
            }
            case DatatypeEnum: {
                const std::vector<std::string> choices = Choices(pin);
                std::string list;
                for (const std::string& choice : choices)
                    list += (list.empty() ? "" : ", ") + Quoted(choice);
                if (const auto* text = value.as_string()) {
                    // The name must match exactly. With the choices "Low,High" the value "High" is
                    // found at position 1, which becomes the choice; of two equal names the first
                    // is taken.
                    const auto found = std::find(choices.begin(), choices.end(), text->get());
                    if (found == choices.end()) {
                        Fail(value,
                             name + " takes one of " + list + ", not " + Quoted(text->get()));
                        return std::nullopt;
                    }
                    setting.choice = static_cast<int32_t>(found - choices.begin());
                    setting.shown = *found;
                    return setting;
                }
                if (value.is_integer()) {
                    // A pin that lists no choices gives nothing to check against, so any index up
                    // to 65535 passes. Otherwise the last valid index is one less than the count:
                    // three choices allow 0 to 2, which also keeps the lookup below within the
                    // vector.
                    const int64_t last =
                        choices.empty() ? 65535 : static_cast<int64_t>(choices.size()) - 1;
                    const auto index = Integer(value, name + "'s choice index", 0, last);
                    if (!index) return std::nullopt;
                    setting.choice = static_cast<int32_t>(*index);
                    setting.shown = choices.empty() ? std::to_string(*index)
                                                    : choices[static_cast<size_t>(*index)];
                    return setting;
                }
                Fail(value, name + " is a choice pin: its value must be one of " + list +
                                " or a choice index");
                return std::nullopt;
            }
            case DatatypeBool: {
                const auto* flag = value.as_boolean();
                if (flag == nullptr) {
                    Fail(value, name + " is a boolean pin: its value must be true or false");
                    return std::nullopt;
                }
                setting.choice = flag->get() ? 1 : 0;
                setting.shown = flag->get() ? "true" : "false";
                return setting;
            }
            case DatatypeText: {
                const auto* text = value.as_string();
                if (text == nullptr) {
                    Fail(value, name + " is a text pin: its value must be a string");
                    return std::nullopt;
                }
                setting.text = text->get();
                setting.shown = Quoted(setting.text);
                return setting;
            }
        }
        // Reached only for datatypes without a case above, since each case returns. A newly
        // supported datatype needs a case here and a look at DefaultSetting.
        Fail(value, name + " has datatype code " + std::to_string(pin.datatype) +
                        ", which modhost cannot set");
        return std::nullopt;
    }

    std::optional<SignalSpec> Signal(const toml::node& node, const std::string& pin_name,
                                     const Scenario& scenario, const std::string& base_dir);

private:
    std::string m_source;
    const std::vector<sehost::PinInfo>& m_pins;
    std::string m_error;
};

// Reads one entry of [signals]. The pin's name serves only the messages, base_dir anchors relative
// wav paths, and scenario must already hold its sample rate, because pulse and steps are checked
// in frames. Each kind starts from its struct's defaults, refuses unknown keys, and then
// overwrites what the document gives.
std::optional<SignalSpec> Reader::Signal(const toml::node& node, const std::string& pin_name,
                                         const Scenario& scenario, const std::string& base_dir) {
    const std::string what = "the signal of " + Quoted(pin_name);
    // A bare number is short for a constant: 0.5 means the same as { type = "constant", value =
    // 0.5 }.
    if (node.is_number()) {
        const auto value = Number(node, what);
        if (!value) return std::nullopt;
        return ConstantSignal{*value};
    }
    const toml::table* table = node.as_table();
    if (table == nullptr) {
        Fail(node, what + " must be a number or a table with a type");
        return std::nullopt;
    }
    const toml::node* type_node = table->get("type");
    // A type that is not a string is treated like a missing one, so both get the message that
    // lists the kinds.
    const auto* type = type_node != nullptr ? type_node->as_string() : nullptr;
    if (type == nullptr) {
        Fail(
            node,
            what +
                " needs a type: \"constant\", \"sine\", \"ramp\", \"noise\", \"pulse\", \"steps\" or "
                "\"wav\"");
        return std::nullopt;
    }
    const std::string kind = type->get();
    const std::string where = what + " (" + kind + ")";
    if (kind == "constant") {
        ConstantSignal s;
        // The || chain stops at the first failure, so a misspelt key is reported before any bad
        // value in the same table.
        if (!OnlyKeys(*table, {"type", "value"}, where) ||
            !OptionalNumber(*table, "value", "value", &s.value)) {
            return std::nullopt;
        }
        return s;
    }
    if (kind == "sine") {
        SineSignal s;
        if (!OnlyKeys(*table, {"type", "frequency", "amplitude", "offset", "phase"}, where) ||
            !OptionalNumber(*table, "frequency", "frequency", &s.frequency) ||
            !OptionalNumber(*table, "amplitude", "amplitude", &s.amplitude) ||
            !OptionalNumber(*table, "offset", "offset", &s.offset) ||
            !OptionalNumber(*table, "phase", "phase", &s.phase)) {
            return std::nullopt;
        }
        // The key's node is dereferenced without a check, so the default frequency must not be
        // negative: a negative one then proves that the key is in the document.
        if (s.frequency < 0.0) {
            Fail(*table->get("frequency"), "frequency must not be negative");
            return std::nullopt;
        }
        return s;
    }
    if (kind == "ramp") {
        RampSignal s;
        if (!OnlyKeys(*table, {"type", "from", "to", "period"}, where) ||
            !OptionalNumber(*table, "from", "from", &s.from) ||
            !OptionalNumber(*table, "to", "to", &s.to) ||
            !OptionalNumber(*table, "period", "period", &s.period)) {
            return std::nullopt;
        }
        // The same reasoning as for the sine's frequency: the default period must not be negative,
        // or the lookup below could return null.
        if (s.period < 0.0) {
            Fail(*table->get("period"), "period must not be negative");
            return std::nullopt;
        }
        return s;
    }
    if (kind == "noise") {
        NoiseSignal s;
        if (!OnlyKeys(*table, {"type", "amplitude", "offset", "seed"}, where) ||
            !OptionalNumber(*table, "amplitude", "amplitude", &s.amplitude) ||
            !OptionalNumber(*table, "offset", "offset", &s.offset)) {
            return std::nullopt;
        }
        if (const toml::node* seed = table->get("seed")) {
            // TOML integers are signed 64-bit, so the upper bound excludes nothing; only negative
            // seeds are refused, which keeps the cast to unsigned exact.
            const auto value = Integer(*seed, "seed", 0, INT64_MAX);
            if (!value) return std::nullopt;
            s.seed = static_cast<uint64_t>(*value);
        }
        return s;
    }
    if (kind == "pulse") {
        PulseSignal s;
        if (!OnlyKeys(*table, {"type", "rate", "width", "level", "low", "delay"}, where) ||
            !OptionalNumber(*table, "rate", "rate", &s.rate) ||
            !OptionalNumber(*table, "width", "width", &s.width) ||
            !OptionalNumber(*table, "level", "level", &s.level) ||
            !OptionalNumber(*table, "low", "low", &s.low) ||
            !OptionalNumber(*table, "delay", "delay", &s.delay)) {
            return std::nullopt;
        }
        // Zero must be refused before the period is computed by dividing by the rate. The error
        // points at the whole table, which gives it a place even when the document leaves rate
        // out.
        if (s.rate <= 0.0) {
            Fail(*table, where + ": rate must be positive");
            return std::nullopt;
        }
        if (s.delay < 0.0) {
            Fail(*table, where + ": delay must not be negative");
            return std::nullopt;
        }
        // A pulse must cover a frame, and leave one low, or its edges vanish.
        const double width_frames = s.width * scenario.sample_rate;
        const double period_frames = scenario.sample_rate / s.rate;
        // At 48000 Hz and a rate of 1000 the period is 48 frames, so widths from 1 to 47 frames
        // pass: 0.0005 s is 24 frames and fits, while 0.001 s is 48 and is refused. Above half the
        // sample rate the period is under 2 frames, and no width can pass.
        if (width_frames < 1.0 || width_frames > period_frames - 1.0) {
            Fail(*table, where + ": a width of " + NumberText(s.width) + " s at " +
                             NumberText(s.rate) + " pulses a second must be from one frame (" +
                             NumberText(1.0 / scenario.sample_rate) +
                             " s) to one frame less than " + "the period (" +
                             NumberText(1.0 / s.rate) + " s)");
            return std::nullopt;
        }
        return s;
    }
    if (kind == "steps") {
        StepsSignal s;
        if (!OnlyKeys(*table, {"type", "values", "hold", "loop"}, where) ||
            !OptionalNumber(*table, "hold", "hold", &s.hold)) {
            return std::nullopt;
        }
        const toml::node* values = table->get("values");
        const toml::array* list = values != nullptr ? values->as_array() : nullptr;
        if (list == nullptr || list->empty()) {
            // The cast gives both arms of the conditional the same type, so it yields a reference
            // to the node. A missing values key is reported at the table, a wrong or empty one at
            // the value.
            Fail(values != nullptr ? *values : static_cast<const toml::node&>(*table),
                 where + " needs values = [ ... ], at least one level");
            return std::nullopt;
        }
        // Levels are read without Number because that would refuse nan and inf. Integers and
        // floats may be mixed in one list.
        for (const toml::node& value : *list) {
            // Any float is a level, nan and inf included: they are input samples.
            if (const auto* floating = value.as_floating_point()) {
                s.values.push_back(floating->get());
            } else if (const auto* integer = value.as_integer()) {
                s.values.push_back(static_cast<double>(integer->get()));
            } else {
                Fail(value, "each level of " + where + " must be a number");
                return std::nullopt;
            }
        }
        // Checks the product in frames, so what is allowed depends on the sample rate: 0.00001 s
        // is 0.48 frames at 48000 Hz and is refused. A zero or negative hold fails here as well.
        if (s.hold * scenario.sample_rate < 1.0) {
            Fail(*table, where + ": hold must be at least one frame (" +
                             NumberText(1.0 / scenario.sample_rate) + " s), not " +
                             NumberText(s.hold) + " s");
            return std::nullopt;
        }
        if (!OptionalFlag(*table, "loop", &s.loop)) return std::nullopt;
        return s;
    }
    if (kind == "wav") {
        FileSignal s;
        if (!OnlyKeys(*table, {"type", "file", "channel", "loop"}, where)) return std::nullopt;
        const toml::node* file = table->get("file");
        if (file == nullptr || !file->is_string()) {
            Fail(*table, where + " needs file = \"NAME.wav\"");
            return std::nullopt;
        }
        // A relative name is taken from base_dir, not from the working directory. The path is
        // tidied as text only, so "/runs/a" with "../x.wav" gives "/runs/x.wav"; the disk is not
        // touched, and a file that does not exist passes this step.
        const std::filesystem::path path(file->as_string()->get());
        s.path = (path.is_absolute() ? path : std::filesystem::path(base_dir) / path)
                     .lexically_normal()
                     .string();
        if (const toml::node* channel = table->get("channel")) {
            // Channels count from 1 in the document, and the number is stored as written.
            const auto value = Integer(*channel, "channel", 1, 65535);
            if (!value) return std::nullopt;
            s.channel = static_cast<int>(*value);
        }
        if (!OptionalFlag(*table, "loop", &s.loop)) return std::nullopt;
        return s;
    }
    Fail(*type_node, "unknown signal type " + Quoted(kind) +
                         "; known: constant, sine, ramp, noise, pulse, steps, wav");
    return std::nullopt;
}

// The pin's default text as a setting: what the host sends when the
// scenario says nothing about the pin.
PinSetting DefaultSetting(const sehost::PinInfo& pin) {
    PinSetting setting;
    setting.pin = pin.index;
    setting.datatype = pin.datatype;
    setting.pin_name = pin.name.value_or("");
    const std::string text = pin.default_text.value_or("");
    switch (pin.datatype) {
        case DatatypeFloat: {
            double value = 0.0;
            // from_chars ignores the locale and reads as far as the number goes, so "0.5 s" gives
            // 0.5. An empty text, or one that starts with no number, leaves the 0.0 set above.
            std::from_chars(text.data(), text.data() + text.size(), value);
            setting.number = static_cast<float>(value);
            setting.shown = FloatText(setting.number);
            break;
        }
        case DatatypeEnum: {
            // A choice's default text is its index in decimal, also where
            // the choices' names are numbers; a text that is no number is
            // taken as a choice's name.
            const std::vector<std::string> choices = Choices(pin);
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, setting.choice);
            // The whole text must be the number. With the choices "1,2,4" the default "2" is index
            // 2 and so means "4", while "4 Pole" stops after the 4 and is looked up as a name. A
            // text that is neither falls back to index 0.
            if (error != std::errc{} || stop != end) {
                const auto named = std::find(choices.begin(), choices.end(), text);
                setting.choice = named != choices.end()
                                     ? static_cast<int32_t>(named - choices.begin())
                                     : 0;
            }
            // The index from the text is not limited to the choices, so it must be tested before
            // the lookup. One outside them is kept as it is and shown as its number.
            setting.shown =
                setting.choice >= 0 && static_cast<size_t>(setting.choice) < choices.size()
                    ? choices[setting.choice]
                    : std::to_string(setting.choice);
            break;
        }
        case DatatypeBool:
            // Only these two exact spellings count as true; anything else, an empty text included,
            // is false.
            setting.choice = text == "1" || text == "true" ? 1 : 0;
            setting.shown = setting.choice != 0 ? "true" : "false";
            break;
        // Takes text pins and also the datatypes that Setting refuses, so such a pin still gets an
        // entry that carries its raw default text.
        default:
            setting.text = text;
            setting.shown = Quoted(text);
            break;
    }
    return setting;
}

// sample_rate, block_size, start_clock, title, and the duration.
bool ReadRunSettings(Reader& reader, const toml::table& top, Scenario* scenario) {
    // The list covers the whole top level, including keys that other functions read, so a new
    // top-level key must be added here or every scenario using it is refused. pin_count is
    // accepted but read only by ScenarioPinCount.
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
    // Must come before the duration, which is turned into frames with this rate. A setting that is
    // absent leaves the value already in scenario.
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
        // Rounding rather than cutting off keeps binary fractions from losing a frame: 0.29 s at
        // 100 Hz multiplies to just under 29, and truncation would give 28.
        const double count = std::round(*seconds * scenario->sample_rate);
        // Tested while still a double, because converting one that is too large for the integer
        // type is undefined. A positive duration can still round to nothing: 0.00001 s at 48000 Hz
        // is 0.48 and becomes 0 frames.
        if (count < 1.0 || count > static_cast<double>(kMaxFrames)) {
            return reader.Fail(*duration, "a duration of " + NumberText(*seconds) + " s is " +
                                              NumberText(count) + " frames; it must be from 1 to " +
                                              std::to_string(kMaxFrames));
        }
        scenario->frames = static_cast<uint64_t>(count);
        return true;
    }
    if (frames != nullptr) {
        // Gives zero and negative counts the same wording as a bad duration. Anything that is not
        // an integer falls through to Integer, which reports it.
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
bool ReadInitialValues(Reader& reader, const toml::table& top,
                       const std::vector<sehost::PinInfo>& pins, Scenario* scenario,
                       std::vector<PinSetting>* static_inputs) {
    // Indexed by the pin's own index, not by its position in the list, so every index must be from
    // 0 to pins.size() - 1. An empty slot means the scenario does not mention the pin.
    std::vector<std::optional<PinSetting>> chosen(pins.size());
    if (const toml::node* pins_node = top.get("pins")) {
        const toml::table* table = pins_node->as_table();
        if (table == nullptr) return reader.Fail(*pins_node, "[pins] must be a table");
        for (auto&& [key, value] : *table) {
            const sehost::PinInfo* pin = reader.FindPin(key.source(), key.str());
            if (pin == nullptr || !reader.CheckSettable(key.source(), *pin)) return false;
            auto setting = reader.Setting(*pin, value);
            if (!setting) return false;
            // Levels of audio inputs are set aside because scenario->inputs is not built yet;
            // ReadStaticInputs applies them at the end.
            if (pin->datatype == DatatypeAudio)
                static_inputs->push_back(*setting);
            else
                chosen[static_cast<size_t>(pin->index)] = *setting;
        }
    }
    // Cleared so that a Scenario used before does not keep its old values; ReadSignals and
    // ReadChanges do the same with their lists.
    scenario->initial.clear();
    // Two passes put the parameters first and the other settable pins after them, each group in
    // the order of the pin list. If pin 0 is an input and pin 1 a parameter, the result is pin 1
    // and then pin 0, however [pins] is written.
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
bool ReadSignals(Reader& reader, const toml::table& top, const std::vector<sehost::PinInfo>& pins,
                 const std::string& base_dir, Scenario* scenario) {
    scenario->inputs.clear();
    // Every audio input gets an entry before the document is looked at, in the order of the pin
    // list. The false marks it as not given, which ReadStaticInputs later uses to detect an input
    // fed in two ways.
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
        // The scenario is passed on for its sample rate, which ReadRunSettings has stored by now.
        auto signal = reader.Signal(value, std::string(key.str()), *scenario, base_dir);
        if (!signal) return false;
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
bool ReadChanges(Reader& reader, const toml::table& top, Scenario* scenario) {
    scenario->changes.clear();
    const toml::node* changes_node = top.get("changes");
    if (changes_node == nullptr) return true;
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
        // Equal null tests mean that neither key is there or both are; exactly one gets past this.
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
            if (*seconds < 0.0) return reader.Fail(*at, "a change cannot come before the run");
            // Rounds to the nearest frame, as the duration does: 0.5 s at 48000 Hz is frame 24000.
            timed.frame = static_cast<uint64_t>(std::llround(*seconds * scenario->sample_rate));
        } else {
            const auto count = reader.Integer(*frame, "frame", 0, kMaxFrames);
            if (!count) return false;
            timed.frame = static_cast<uint64_t>(*count);
        }
        // Frames count from 0, so a run of 48000 ends at frame 47999 and a change at 1.0 s at
        // 48000 Hz is refused. The subtraction in the message cannot wrap, because ReadRunSettings
        // lets no run have fewer than one frame.
        if (timed.frame >= scenario->frames) {
            return reader.Fail(at != nullptr ? *at : *frame,
                               "the change comes at frame " + std::to_string(timed.frame) +
                                   ", after the run's last frame (" +
                                   std::to_string(scenario->frames - 1) + ")");
        }
        const sehost::PinInfo* pin =
            reader.FindPin(pin_name->source(), pin_name->as_string()->get());
        // An audio input passes this check. Its change goes into the same list as the others and
        // stays there; ReadStaticInputs copies the level into the input's signal.
        if (pin == nullptr || !reader.CheckSettable(pin_name->source(), *pin)) return false;
        auto setting = reader.Setting(*pin, *value);
        if (!setting) return false;
        timed.setting = *setting;
        scenario->changes.push_back(timed);
    }
    // The sort is stable, so changes at the same frame keep the document's order, and of two for
    // the same pin the one written later comes last.
    std::stable_sort(scenario->changes.begin(), scenario->changes.end(),
                     [](const TimedChange& a, const TimedChange& b) { return a.frame < b.frame; });
    return true;
}

// The audio inputs given levels in [pins] or [[changes]] become static
// signals: the level of [pins] (or 0) from frame 0, each change from its
// frame. A signal of [signals] is the other way to feed an input, not both.
bool ReadStaticInputs(Reader& reader, const toml::table& top,
                      const std::vector<PinSetting>& static_inputs, Scenario* scenario) {
    for (AudioInput& input : scenario->inputs) {
        // Starts with one level at frame 0, so the list is never empty and its first entry can be
        // overwritten. With 0.5 in [pins] and a change to 1 at frame 100 it becomes 0.5 from frame
        // 0 and 1 from frame 100.
        StaticSignal levels{{StaticLevel{0, 0.0}}};
        bool set = false;
        for (const PinSetting& setting : static_inputs) {
            if (setting.pin != input.pin) continue;
            levels.levels.front().value = setting.number;
            set = true;
        }
        // Relies on ReadChanges having sorted the list, so the levels are appended in rising frame
        // order. A change at frame 0 adds a second level for that frame, after the first.
        for (const TimedChange& change : scenario->changes) {
            if (change.setting.pin != input.pin) continue;
            levels.levels.push_back(StaticLevel{change.frame, change.setting.number});
            set = true;
        }
        // Without this the silent starting level would replace the signal of an input that has no
        // static levels.
        if (!set) continue;
        // At this point the flag can come only from ReadSignals, since each input is visited once.
        // That means [signals] is a table and has a key equal to this pin's name, so the lookups
        // below need no null checks.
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

// Needs toml++ built without exceptions, where the parse result holds either a table or an error.
// Returns null and sets error on bad syntax, and leaves error untouched on success. Unknown keys
// and wrong values pass here; ResolveScenario finds those.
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
    // Moves the table out of the result, so result must not be read after this.
    parsed->table = std::move(result).table();
    parsed->source = source;
    return parsed;
}

// Can be called before the module's pins are known. Returns true and leaves count as it was when
// the document has no pin_count; false means a bad value, with the reason in error.
bool ScenarioPinCount(const ParsedScenario& parsed, std::optional<int32_t>* count,
                      std::string* error) {
    const toml::node* node = parsed.table.get("pin_count");
    if (node == nullptr) return true;
    // Integer never looks at the pins, so an empty list will do. It is a named variable because
    // the Reader keeps a reference to it.
    const std::vector<sehost::PinInfo> no_pins;
    Reader reader(parsed.source, no_pins);
    const auto value = reader.Integer(*node, "pin_count", 0, kMaxPinCount);
    if (!value) {
        *error = reader.Error();
        return false;
    }
    *count = static_cast<int32_t>(*value);
    return true;
}

// Fills scenario from the document and the module's pins. Settings that the document leaves out
// keep what scenario held on entry, so the caller normally passes a fresh one. On false, error
// holds the first mistake and scenario should not be used.
bool ResolveScenario(const ParsedScenario& parsed, const std::vector<sehost::PinInfo>& pins,
                     const std::string& base_dir, Scenario* scenario, std::string* error) {
    Reader reader(parsed.source, pins);
    const toml::table& top = parsed.table;
    scenario->source = parsed.source;
    // In this order: the signals and changes need the sample rate and duration.
    std::vector<PinSetting> static_inputs;
    // The static inputs come last because they need the list of inputs, the given flags from
    // [signals] and the sorted changes. The || chain stops at the first step that fails, so no
    // step runs on unfinished data.
    if (!ReadRunSettings(reader, top, scenario) ||
        !ReadInitialValues(reader, top, pins, scenario, &static_inputs) ||
        !ReadSignals(reader, top, pins, base_dir, scenario) ||
        !ReadChanges(reader, top, scenario) ||
        !ReadStaticInputs(reader, top, static_inputs, scenario)) {
        *error = reader.Error();
        return false;
    }
    // An empty title in the document counts as none. The file name without its folders stands in,
    // so "runs/a.toml" gives "a.toml".
    if (scenario->title.empty()) {
        scenario->title = std::filesystem::path(parsed.source).filename().string();
    }
    return true;
}

}  // namespace modhost
