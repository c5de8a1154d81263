// The scenario `modhost run` uses when none is named: the text of
// examples/default.toml, built into the program (DefaultScenario.cpp is
// generated from that file by EmbedText.cmake).
#pragma once

namespace modhost {

extern const char* const kDefaultScenario;
extern const char* const kDefaultScenarioFile;  // eg: "examples/default.toml"

}  // namespace modhost
