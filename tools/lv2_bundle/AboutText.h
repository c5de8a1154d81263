// What a module's about text tells an LV2 host beyond its pins: the text
// itself without the layout a Windows host's box gives it, the note it
// writes for each pin ("\tInput: Value to be stored"), and its copyright
// holder, the plug-in's maintainer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace se::lv2 {

// The about text as plain lines: tabs and runs of spaces gone, a tabbed
// line joined to the one before it unless it starts a pin's note (a pin
// name of `pins`, or "<pin> parameter", and a colon), blank lines kept as
// paragraph breaks, no line break at the end.
std::string PlainAbout(std::string_view about, const std::vector<std::string>& pins);

// Each pin's note, by pin name, as PlainAbout writes it, its first letter a
// capital: "Level parameter: the factor" gives "Level" "The factor".
std::map<std::string, std::string> PinNotes(std::string_view about, const std::vector<std::string>& pins);

// The holder that a "Copyright (c) <year> <holder>" line names, its first
// letter a capital, or nothing.
std::optional<std::string> CopyrightHolder(std::string_view about);

}  // namespace se::lv2
