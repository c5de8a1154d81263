// A scenario: what `modhost run` feeds a module. It is a TOML file (toml++)
// naming pins as the module's own descriptions name them; its syntax is
// stated once, in docs/modhost.md ("Scenarios").

//
// Reading happens in two steps: ParseScenario checks the TOML itself,
// ResolveScenario checks it against the module's pins, part by part
// (Scenario.cpp), with a pin's value read by PinSettings.h and a signal by
// ScenarioSignal.h, on the checks of ScenarioReader.h. Each error names the
// place in the text, "FILE:LINE:COLUMN: ...".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Signals.h"
#include "host/ModuleDescriptions.h"

namespace modhost {

// A value for a pin, checked against its datatype; for an audio input, its
// static level.
struct PinSetting {
    int32_t pin = 0;
    int32_t datatype = 0;  // PinDatatype
    std::string pin_name;
    float number = 0.0f;  // DatatypeFloat, and DatatypeAudio: the level
    int32_t choice = 0;   // DatatypeEnum: the choice index; DatatypeBool: 0 or 1
    std::string text;     // DatatypeText
    std::string shown;    // for people, eg: "Yes", "8", "\"Held.txt\""
};

struct TimedChange {
    uint64_t frame = 0;  // counted from the run's first frame
    PinSetting setting;
};

struct AudioInput {
    int32_t pin = 0;
    std::string pin_name;
    SignalSpec signal;   // silence when the scenario gives none
    bool given = false;  // named in [signals]
};

struct Scenario {
    std::string source;  // the file, or "default scenario"
    std::string title;
    int32_t sample_rate = 44100;
    int32_t block_size = 64;
    uint64_t frames = 0;
    uint32_t start_clock = 0;
    // Sent at frame 0 for every settable pin, with the scenario's value or
    // the pin's default: parameters first, so that a file named by an input
    // is loaded into a queue of the scenario's length, then inputs; each
    // group in pin order.
    std::vector<PinSetting> initial;
    std::vector<AudioInput> inputs;    // every audio input of the module, in pin order
    std::vector<TimedChange> changes;  // by frame; equal frames in the order written
};

struct ParsedScenario;  // the TOML document, opaque

// Null, with "SOURCE:LINE:COLUMN: ..." in `error`, when `text` is not TOML.
std::shared_ptr<const ParsedScenario> ParseScenario(const std::string& text,
                                                    const std::string& source, std::string* error);

// The scenario's pin_count, left unset when it gives none. False, with the
// place and the reason in `error`, when it is not a count of 0 to
// kMaxPinCount.
inline constexpr int32_t kMaxPinCount = 1024;
bool ScenarioPinCount(const ParsedScenario& parsed, std::optional<int32_t>* count,
                      std::string* error);

// Checks the document against the module's pins (as the host counts them:
// with the repeats of a repeating last pin). Sound files are named
// relative to `base_dir`. False, with the place and the reason in `error`,
// when anything does not fit.
bool ResolveScenario(const ParsedScenario& parsed, const std::vector<sehost::PinInfo>& pins,
                     const std::string& base_dir, Scenario* scenario, std::string* error);

}  // namespace modhost
