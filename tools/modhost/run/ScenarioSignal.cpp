/*
 * Turns one TOML node of a scenario into a checked SignalSpec. ReadSignal takes a bare number as a
 * constant; for a table it looks the type up in kSignalTypes and calls that entry's reader with a
 * SignalTable, which bundles the table with the message label, sample rate and base directory. A
 * reader starts from the struct's default settings, refuses unknown keys, overwrites what the
 * table gives, then checks the values. Failures are reported through the shared ScenarioReader and
 * come back as an empty optional. No sound file is opened at this stage.
 */
#include "ScenarioSignal.h"

#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace modhost {

namespace {

// A signal's table as the reading of its type sees it.
struct SignalTable {
    // References, not copies: ReadSignal builds this struct as a temporary for a single reader
    // call, so a reader must not keep it or put references to it in the spec it returns.
    ScenarioReader& reader;
    const toml::table& table;
    std::string where;  // the signal in messages, eg: "the signal of \"Next\" (pulse)"
    int32_t sample_rate;
    const std::string& base_dir;

    // Every key must be one of `known`.
    bool OnlyKeys(std::initializer_list<std::string_view> known) const {
        return reader.OnlyKeys(table, known, where);
    }
    // An optional number or flag under `key`, into `value`; false only on a bad one.
    bool Number(std::string_view key, double* value) const {
        return reader.OptionalNumber(table, key, std::string(key), value);
    }
    bool Flag(std::string_view key, bool* value) const {
        return reader.OptionalFlag(table, key, value);
    }
    // Keeps the failure; no signal.
    std::nullopt_t Fail(const toml::node& node, const std::string& message) const {
        // Returning nullopt_t lets a reader report and leave in one statement, since it converts
        // to the empty optional.
        reader.Fail(node, message);
        return std::nullopt;
    }
};

// Each type's reading: its settings, checked; null after a failure.

std::optional<SignalSpec> ReadConstant(const SignalTable& t) {
    ConstantSignal s;
    // "type" has to be in each reader's list because the table still contains the key that
    // selected the reader.
    if (!t.OnlyKeys({"type", "value"}) || !t.Number("value", &s.value)) return std::nullopt;
    return s;
}

std::optional<SignalSpec> ReadSine(const SignalTable& t) {
    SineSignal s;
    if (!t.OnlyKeys({"type", "frequency", "amplitude", "offset", "phase"}) ||
        !t.Number("frequency", &s.frequency) || !t.Number("amplitude", &s.amplitude) ||
        !t.Number("offset", &s.offset) || !t.Number("phase", &s.phase)) {
        return std::nullopt;
    }
    if (s.frequency < 0.0) {
        // The dereference relies on the default of 1.0 Hz: a negative frequency can only have come
        // from the table, so the key exists. A negative default would make this a null
        // dereference.
        return t.Fail(*t.table.get("frequency"), "frequency must not be negative");
    }
    return s;
}

std::optional<SignalSpec> ReadRamp(const SignalTable& t) {
    RampSignal s;
    if (!t.OnlyKeys({"type", "from", "to", "period"}) || !t.Number("from", &s.from) ||
        !t.Number("to", &s.to) || !t.Number("period", &s.period)) {
        return std::nullopt;
    }
    // Zero passes, as it selects the single rise over the whole run. It is also the default, so a
    // negative period implies that the key is present.
    if (s.period < 0.0) return t.Fail(*t.table.get("period"), "period must not be negative");
    return s;
}

std::optional<SignalSpec> ReadNoise(const SignalTable& t) {
    NoiseSignal s;
    if (!t.OnlyKeys({"type", "amplitude", "offset", "seed"}) ||
        !t.Number("amplitude", &s.amplitude) || !t.Number("offset", &s.offset)) {
        return std::nullopt;
    }
    if (const toml::node* seed = t.table.get("seed")) {
        // Read as an integer, since a double holds whole numbers exactly only up to 2^53 and
        // larger seeds could merge. The lower bound of 0 keeps the cast to unsigned from changing
        // the value.
        const auto value = t.reader.Integer(*seed, "seed", 0, INT64_MAX);
        if (!value) return std::nullopt;
        s.seed = static_cast<uint64_t>(*value);
    }
    return s;
}

std::optional<SignalSpec> ReadPulse(const SignalTable& t) {
    PulseSignal s;
    if (!t.OnlyKeys({"type", "rate", "width", "level", "low", "delay"}) ||
        !t.Number("rate", &s.rate) || !t.Number("width", &s.width) ||
        !t.Number("level", &s.level) || !t.Number("low", &s.low) ||
        !t.Number("delay", &s.delay)) {
        return std::nullopt;
    }
    // Must come before the period is computed, which divides by the rate.
    if (s.rate <= 0.0) return t.Fail(t.table, t.where + ": rate must be positive");
    if (s.delay < 0.0) return t.Fail(t.table, t.where + ": delay must not be negative");
    // A pulse must cover a frame, and leave one low, or its edges vanish.
    const double width_frames = s.width * t.sample_rate;
    // At 44100 Hz, 4 pulses a second give a period of 11025 frames, so widths of 1 to 11024 frames
    // pass: 0.02 s (882 frames) does, 0.25 s (11025) does not. Defaults count too: rate = 200
    // alone is refused, because the default width of 0.01 s is 441 frames against a period of
    // 220.5. The failure is therefore put on the table, as either key may be absent.
    const double period_frames = t.sample_rate / s.rate;
    if (width_frames < 1.0 || width_frames > period_frames - 1.0) {
        return t.Fail(t.table, t.where + ": a width of " + NumberText(s.width) + " s at " +
                                   NumberText(s.rate) + " pulses a second must be from one " +
                                   "frame (" + NumberText(1.0 / t.sample_rate) +
                                   " s) to one frame less than the period (" +
                                   NumberText(1.0 / s.rate) + " s)");
    }
    return s;
}

std::optional<SignalSpec> ReadSteps(const SignalTable& t) {
    StepsSignal s;
    if (!t.OnlyKeys({"type", "values", "hold", "loop"}) || !t.Number("hold", &s.hold)) {
        return std::nullopt;
    }
    const toml::node* values = t.table.get("values");
    const toml::array* list = values != nullptr ? values->as_array() : nullptr;
    // A missing key, a value that is not an array and an empty array all end here; the failure
    // points at the value if there is one, otherwise at the table.
    if (list == nullptr || list->empty()) {
        return t.Fail(values != nullptr ? *values : static_cast<const toml::node&>(t.table),
                      t.where + " needs values = [ ... ], at least one level");
    }
    for (const toml::node& value : *list) {
        // Any float is a level, nan and inf included: they are input samples.
        if (const auto* floating = value.as_floating_point()) {
            s.values.push_back(floating->get());
        } else if (const auto* integer = value.as_integer()) {
            // Integers are accepted beside floats, so [0, 1.5, 1] gives 0.0, 1.5, 1.0.
            s.values.push_back(static_cast<double>(integer->get()));
        } else {
            return t.Fail(value, "each level of " + t.where + " must be a number");
        }
    }
    // At 8000 Hz the shortest hold is 0.000125 s; 0.0001 s would be 0.8 of a frame and is refused.
    if (s.hold * t.sample_rate < 1.0) {
        return t.Fail(t.table, t.where + ": hold must be at least one frame (" +
                                   NumberText(1.0 / t.sample_rate) + " s), not " +
                                   NumberText(s.hold) + " s");
    }
    if (!t.Flag("loop", &s.loop)) return std::nullopt;
    return s;
}

std::optional<SignalSpec> ReadWav(const SignalTable& t) {
    FileSignal s;
    if (!t.OnlyKeys({"type", "file", "channel", "loop"})) return std::nullopt;
    const toml::node* file = t.table.get("file");
    if (file == nullptr || !file->is_string()) {
        return t.Fail(t.table, t.where + " needs file = \"NAME.wav\"");
    }
    const std::filesystem::path path(file->as_string()->get());
    // A relative name is joined to base_dir and tidied as text only: "../snd/a.wav" under
    // "runs/day" becomes "runs/snd/a.wav". The disk is not consulted, so a missing file goes
    // unnoticed until the signal is made.
    s.path = (path.is_absolute() ? path : std::filesystem::path(t.base_dir) / path)
                 .lexically_normal()
                 .string();
    if (const toml::node* channel = t.table.get("channel")) {
        // The bounds keep the cast to int lossless; whether the file has that many channels is not
        // checked here.
        const auto value = t.reader.Integer(*channel, "channel", 1, 65535);
        if (!value) return std::nullopt;
        s.channel = static_cast<int>(*value);
    }
    if (!t.Flag("loop", &s.loop)) return std::nullopt;
    return s;
}

struct SignalType {
    std::string_view name;  // the table's type, eg: "pulse"
    std::optional<SignalSpec> (*read)(const SignalTable& table);
};

// The one list of type names: lookup and both error messages use it, and its order is the order in
// which the messages name the types.
constexpr SignalType kSignalTypes[] = {
    {"constant", &ReadConstant}, {"sine", &ReadSine},   {"ramp", &ReadRamp}, {"noise", &ReadNoise},
    {"pulse", &ReadPulse},       {"steps", &ReadSteps}, {"wav", &ReadWav},
};

// The types' names, each as `shown` gives it, the last after `last_joint`:
// eg: "constant, sine, ..., wav".
std::string TypeNames(std::string (*shown)(std::string_view name), const char* last_joint) {
    constexpr size_t count = std::size(kSignalTypes);
    std::string names;
    for (size_t i = 0; i < count; ++i) {
        // The joint goes before each name but the first, so with " or " the quoted list ends in
        // "steps" or "wav".
        if (i > 0) names += i + 1 == count ? last_joint : ", ";
        names += shown(kSignalTypes[i].name);
    }
    return names;
}

// Gives TypeNames, which takes a plain function pointer, a way to show names without quotes.
std::string AsIs(std::string_view name) { return std::string(name); }

}  // namespace

std::optional<SignalSpec> ReadSignal(ScenarioReader& reader, const toml::node& node,
                                     const std::string& pin_name, int32_t sample_rate,
                                     const std::string& base_dir) {
    const std::string what = "the signal of " + Quoted(pin_name);
    if (node.is_number()) {
        const auto value = reader.Number(node, what);
        if (!value) return std::nullopt;
        return ConstantSignal{*value};
    }
    const toml::table* table = node.as_table();
    if (table == nullptr) {
        reader.Fail(node, what + " must be a number or a table with a type");
        return std::nullopt;
    }
    const toml::node* type_node = table->get("type");
    const auto* type = type_node != nullptr ? type_node->as_string() : nullptr;
    // A type that is not a string is treated like a missing one, and the message lists the valid
    // names.
    if (type == nullptr) {
        reader.Fail(node, what + " needs a type: " + TypeNames(&Quoted, " or "));
        return std::nullopt;
    }
    const std::string kind = type->get();
    for (const SignalType& known : kSignalTypes) {
        // The match is exact, including case. The label passed on reads, for example, the signal
        // of "Next" (pulse).
        if (known.name == kind)
            return known.read(SignalTable{reader, *table, what + " (" + kind + ")", sample_rate,
                                          base_dir});
    }
    // Reported on the type's own node, which is non-null here because its string was read above.
    reader.Fail(*type_node,
                "unknown signal type " + Quoted(kind) + "; known: " + TypeNames(&AsIs, ", "));
    return std::nullopt;
}

}  // namespace modhost
