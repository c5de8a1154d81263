/*
 * Turns a TOML value or a pin's default text into a PinSetting, which carries both the value to
 * send and the text that reports show for it. ReadSetting checks a scenario's value strictly and
 * hands it to one reader per datatype; a mismatch is reported through the ScenarioReader and gives
 * null. DefaultSetting has no way to fail: text it cannot read falls back to zero, false or the
 * first choice. Both split an enum pin's choices with the same helper, so a choice's index means
 * the same on either path.
 */
#include "PinSettings.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "FloatText.h"
#include "se_sdk/se_protocol.h"

namespace modhost {

namespace {

// Splits the pin's extra text at its commas, without trimming: "Off,On" gives "Off" and "On", and
// "Off," gives "Off" and an empty name. No extra text gives an empty list, which ReadChoice and
// DefaultSetting treat as a pin with unnamed choices.
std::vector<std::string> Choices(const sehost::PinInfo& pin) {
    std::vector<std::string> choices;
    if (!pin.extra_text) return choices;
    std::string_view rest = *pin.extra_text;
    while (true) {
        const size_t comma = rest.find(',');
        // At the last piece `comma` is npos, and substr then takes all that is left, so the text
        // after the final comma is added before the loop ends.
        choices.emplace_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return choices;
}

// Each reads `value` into `setting` for the pin's datatype; false after a
// failure, which names the pin `name`.

bool ReadNumber(ScenarioReader& reader, const sehost::PinInfo& pin, const toml::node& value,
                const std::string& name, PinSetting* setting) {
    const bool audio = pin.datatype == DatatypeAudio;
    if (!value.is_number()) {
        return reader.Fail(value, name + (audio ? " is an audio input: its static level must be "
                                                  "a number"
                                                : " is a float pin: its value must be a number"));
    }
    const auto number = reader.Number(value, name);
    if (!number) return false;
    setting->number = static_cast<float>(*number);
    // Made from the value after it is narrowed to float, so the report shows what the pin gets and
    // not the digits in the scenario.
    setting->shown = (audio ? "static " : "") + FloatText(setting->number);
    return true;
}

// A choice by its name or by its index.
bool ReadChoice(ScenarioReader& reader, const sehost::PinInfo& pin, const toml::node& value,
                const std::string& name, PinSetting* setting) {
    const std::vector<std::string> choices = Choices(pin);
    std::string list;
    for (const std::string& choice : choices) list += (list.empty() ? "" : ", ") + Quoted(choice);
    if (const auto* text = value.as_string()) {
        // The match is exact, including case and spaces. A quoted number is looked up as a name
        // too: "2" finds a choice called 2, not the choice at index 2. Among equal names the first
        // one wins.
        const auto found = std::find(choices.begin(), choices.end(), text->get());
        if (found == choices.end()) {
            return reader.Fail(value,
                               name + " takes one of " + list + ", not " + Quoted(text->get()));
        }
        setting->choice = static_cast<int32_t>(found - choices.begin());
        setting->shown = *found;
        return true;
    }
    if (value.is_integer()) {
        // The highest index to accept: three choices give 2. A pin that names no choices takes 0
        // to 65535. The lookup in `choices` below relies on this bound.
        const int64_t last = choices.empty() ? 65535 : static_cast<int64_t>(choices.size()) - 1;
        const auto index = reader.Integer(value, name + "'s choice index", 0, last);
        if (!index) return false;
        setting->choice = static_cast<int32_t>(*index);
        setting->shown =
            choices.empty() ? std::to_string(*index) : choices[static_cast<size_t>(*index)];
        return true;
    }
    return reader.Fail(value, name + " is a choice pin: its value must be one of " + list +
                                  " or a choice index");
}

bool ReadFlag(ScenarioReader& reader, const toml::node& value, const std::string& name,
              PinSetting* setting) {
    // Null for anything but a TOML boolean, so 0 and 1 are refused here, although DefaultSetting
    // takes "1" as true.
    const auto* flag = value.as_boolean();
    if (flag == nullptr) {
        return reader.Fail(value, name + " is a boolean pin: its value must be true or false");
    }
    setting->choice = flag->get() ? 1 : 0;
    setting->shown = flag->get() ? "true" : "false";
    return true;
}

bool ReadText(ScenarioReader& reader, const toml::node& value, const std::string& name,
              PinSetting* setting) {
    const auto* text = value.as_string();
    if (text == nullptr) {
        return reader.Fail(value, name + " is a text pin: its value must be a string");
    }
    setting->text = text->get();
    setting->shown = Quoted(setting->text);
    return true;
}

}  // namespace

std::optional<PinSetting> ReadSetting(ScenarioReader& reader, const sehost::PinInfo& pin,
                                      const toml::node& value) {
    PinSetting setting;
    setting.pin = pin.index;
    setting.datatype = pin.datatype;
    setting.pin_name = pin.name.value_or("");
    const std::string name = Quoted(setting.pin_name);
    // Stays false for a datatype without a reader, so that case ends in null like a failed read,
    // with its message already given to `reader`.
    bool read = false;
    switch (pin.datatype) {
        case DatatypeAudio:  // an input's static level
        case DatatypeFloat: read = ReadNumber(reader, pin, value, name, &setting); break;
        case DatatypeEnum: read = ReadChoice(reader, pin, value, name, &setting); break;
        case DatatypeBool: read = ReadFlag(reader, value, name, &setting); break;
        case DatatypeText: read = ReadText(reader, value, name, &setting); break;
        default:
            reader.Fail(value, name + " has datatype code " + std::to_string(pin.datatype) +
                                   ", which modhost cannot set");
            break;
    }
    if (!read) return std::nullopt;
    return setting;
}

// Fills the same fields as ReadSetting, but from text and without reporting anything. A pin with
// no default text is treated as having an empty one.
PinSetting DefaultSetting(const sehost::PinInfo& pin) {
    PinSetting setting;
    setting.pin = pin.index;
    setting.datatype = pin.datatype;
    setting.pin_name = pin.name.value_or("");
    const std::string text = pin.default_text.value_or("");
    switch (pin.datatype) {
        case DatatypeFloat: {
            // from_chars leaves this at 0.0 when the text does not start with a number. It stops
            // at the first character that does not fit, so "0.5 dB" gives 0.5.
            double value = 0.0;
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
            // The whole text has to be a number. "2" is index 2, but "2x" stops before the end and
            // is looked up as a name, as is an empty text. A name that is not found gives 0.
            if (error != std::errc{} || stop != end) {
                const auto named = std::find(choices.begin(), choices.end(), text);
                setting.choice = named != choices.end()
                                     ? static_cast<int32_t>(named - choices.begin())
                                     : 0;
            }
            // An index outside the list is kept and shown as its number: 7 with three choices
            // shows "7". The sign is tested first, since a negative index cast to size_t would
            // turn into a huge one.
            setting.shown =
                setting.choice >= 0 && static_cast<size_t>(setting.choice) < choices.size()
                    ? choices[setting.choice]
                    : std::to_string(setting.choice);
            break;
        }
        case DatatypeBool:
            // Just these two spellings count as true; "True" or "yes" gives false.
            setting.choice = text == "1" || text == "true" ? 1 : 0;
            setting.shown = setting.choice != 0 ? "true" : "false";
            break;
        // Text pins and every datatype without a case above keep the default text as it is, so no
        // datatype is refused here.
        default:
            setting.text = text;
            setting.shown = Quoted(text);
            break;
    }
    return setting;
}

}  // namespace modhost
