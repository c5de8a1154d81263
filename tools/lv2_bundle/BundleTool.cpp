// se_lv2_bundle: writes a module's LV2 bundle description, manifest.ttl,
// <name>.ttl and, with presets, presets.ttl, from the descriptions of the
// built module library, which it loads and asks through the protocol, as a
// host does.
//
//   se_lv2_bundle LIBRARY BUNDLE_DIR BINARY [--pins N] [--range "PIN=MIN:MAX[:integer]"]...
//       [--class CLASS] [--description TEXT] [--maintainer NAME] [--license URI]
//       [--version MAJOR.MINOR[.PATCH]] [--comment "PIN=TEXT"]... [--properties "PIN=PROPERTY,..."]...
//       [--group "LABEL=PIN,PIN..."]... [--preset "LABEL|PIN=VALUE|..."]...
//
// BINARY is the file name of the plug-in's library inside the bundle. --pins
// is the pin count the plug-in gives the module (a repeating last pin is
// repeated up to it); --range gives a float pin the range a host's controls
// show, which the descriptions do not carry. The others say what the
// descriptions cannot: the plug-in's class among LV2's (DelayPlugin), its
// description for LV2 users (else the about text without its layout), its
// maintainer (else the about text's copyright holder), its licence, the
// version (lv2:minorVersion and lv2:microVersion), a port's comment (else
// the about text's note on the pin), port properties of LV2's port-props
// (logarithmic, expensive ...), ports that belong together, and presets.
// A repeated pin ("Step 2") takes what names the pin it repeats ("Step").
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/ModuleLibrary.h"
#include "se_sdk/lv2/PortLayout.h"
#include "tools/lv2_bundle/AboutText.h"

namespace {

using se::lv2::Layout;
using se::lv2::Port;
using se::lv2::PortKind;
using se::lv2::Range;

struct Group {
    std::string label;
    std::vector<std::string> pins;
};

struct Preset {
    std::string label;
    std::vector<std::pair<std::string, float>> values;  // pin, value
};

struct Options {
    int32_t pin_count = 0;
    se::lv2::Ranges ranges;  // the plug-in makes its layout with the same (SE_LV2_RANGES)
    std::string plugin_class;
    std::optional<std::string> description;
    std::optional<std::string> maintainer;
    std::string license;
    std::string version;
    std::map<std::string, std::string> comments;
    std::map<std::string, std::vector<std::string>> properties;
    std::vector<Group> groups;
    std::vector<Preset> presets;
};

// LV2's plug-in classes (lv2core.ttl), for a --class that names none.
constexpr const char* kClasses[] = {
    "AllpassPlugin", "AmplifierPlugin", "AnalyserPlugin", "BandpassPlugin", "ChorusPlugin",
    "CombPlugin", "CompressorPlugin", "ConstantPlugin", "ConverterPlugin", "DelayPlugin",
    "DistortionPlugin", "DynamicsPlugin", "EQPlugin", "EnvelopePlugin", "ExpanderPlugin",
    "FilterPlugin", "FlangerPlugin", "FunctionPlugin", "GatePlugin", "GeneratorPlugin",
    "HighpassPlugin", "InstrumentPlugin", "LimiterPlugin", "LowpassPlugin", "MIDIPlugin",
    "MixerPlugin", "ModulatorPlugin", "MultiEQPlugin", "OscillatorPlugin", "ParaEQPlugin",
    "PhaserPlugin", "PitchPlugin", "ReverbPlugin", "SimulatorPlugin", "SpatialPlugin",
    "SpectralPlugin", "UtilityPlugin", "WaveshaperPlugin"};

// The port properties of LV2's port-props.
constexpr const char* kPortProperties[] = {
    "causesArtifacts", "continuousCV", "discreteCV", "expensive", "hasStrictBounds",
    "logarithmic", "notAutomatic", "notOnGUI", "trigger"};

template <size_t N>
bool OneOf(const char* const (&names)[N], const std::string& name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\t': quoted += "\\t"; break;
            case '\r': quoted += "\\r"; break;
            default: quoted += c;
        }
    }
    return quoted + "\"";
}

// A Turtle decimal or double: "2.0", "0.25", "1e+06".
std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string number = text;
    if (number.find_first_of(".en") == std::string::npos) number += ".0";
    return number;
}

bool ParseFloat(const std::string& number, float* value) {
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), *value);
    return error == std::errc() && end == number.data() + number.size();
}

// "a,b , c" -> {"a", "b", "c"}.
std::vector<std::string> Items(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, separator);) {
        const size_t first = item.find_first_not_of(' ');
        const size_t last = item.find_last_not_of(' ');
        items.push_back(first == std::string::npos ? "" : item.substr(first, last - first + 1));
    }
    return items;
}

// "KEY=VALUE" at the first "=", both not empty.
bool Split(const std::string& text, std::string* key, std::string* value) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) return false;
    *key = text.substr(0, equals);
    *value = text.substr(equals + 1);
    return true;
}

bool ParsePreset(const std::string& text, Preset* preset) {
    const std::vector<std::string> fields = Items(text, '|');
    if (fields.size() < 2 || fields[0].empty()) return false;
    preset->label = fields[0];
    for (size_t k = 1; k < fields.size(); ++k) {
        std::string pin, number;
        float value = 0.0f;
        if (!Split(fields[k], &pin, &number) || !ParseFloat(number, &value)) return false;
        preset->values.emplace_back(pin, value);
    }
    return true;
}

// "2.2" or "2.2.1": LV2's minor and micro versions, the project's minor
// and patch.
bool ParseVersion(const std::string& text, int* minor, int* micro) {
    const std::vector<std::string> parts = Items(text, '.');
    if (parts.size() < 2) return false;
    int numbers[3] = {0, 0, 0};
    for (size_t k = 0; k < parts.size() && k < 3; ++k) {
        const auto [end, error] = std::from_chars(parts[k].data(), parts[k].data() + parts[k].size(), numbers[k]);
        if (error != std::errc() || end != parts[k].data() + parts[k].size()) return false;
    }
    *minor = numbers[1];
    *micro = numbers[2];
    return true;
}

// Lower-case words joined by "-": "8-step shift register" -> "8-step-shift-register".
std::string Slug(const std::string& label) {
    std::string slug;
    for (const char c : label) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum) {
            slug += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug;
}

// A group by "#group-" after the plug-in's URI: no parameter's symbol holds
// a "-".
std::string GroupUri(const std::string& plugin_uri, const Group& group) {
    return plugin_uri + "#group-" + Slug(group.label);
}

// A preset's URI holds letters, digits, ":" and "-" alone, so that a host's
// console takes it as typed (jalv's takes no "%"): the module's identifier
// and the preset's label in words, "urn:se-kit:preset:vextrom-zrrukel:shift-register-8-slots".
std::string PresetUri(const std::string& unique_id, const Preset& preset) {
    return "urn:se-kit:preset:" + Slug(unique_id) + ":" + Slug(preset.label);
}

// What the tool writes of one port beyond the descriptions.
struct PortExtras {
    const Range* range = nullptr;
    const std::string* comment = nullptr;
    const std::vector<std::string>* properties = nullptr;
    std::string group_uri;
};

void WritePort(std::ostream& out, const Port& port, size_t index, const PortExtras& extras) {
    out << "    [\n";
    switch (port.kind) {
        case PortKind::AudioIn: out << "        a lv2:AudioPort , lv2:InputPort ;\n"; break;
        case PortKind::AudioOut: out << "        a lv2:AudioPort , lv2:OutputPort ;\n"; break;
        case PortKind::AtomIn: out << "        a atom:AtomPort , lv2:InputPort ;\n"; break;
        case PortKind::AtomOut: out << "        a atom:AtomPort , lv2:OutputPort ;\n"; break;
        default: out << "        a lv2:ControlPort , lv2:InputPort ;\n"; break;
    }
    out << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << Quoted(port.symbol) << " ;\n"
        << "        lv2:name " << Quoted(port.name);
    if (extras.comment != nullptr) out << " ;\n        rdfs:comment " << Quoted(*extras.comment);
    if (!extras.group_uri.empty()) out << " ;\n        pg:group <" << extras.group_uri << ">";
    switch (port.kind) {
        case PortKind::AudioIn:
            // Unconnected, the pin is a static 0.
            out << " ;\n        lv2:portProperty lv2:connectionOptional";
            break;
        case PortKind::AtomIn:
        case PortKind::AtomOut:
            out << " ;\n        atom:bufferType atom:Sequence ;\n"
                << "        atom:supports patch:Message ;\n"
                << "        lv2:designation lv2:control ;\n"
                << "        lv2:portProperty lv2:connectionOptional";
            break;
        case PortKind::Control:
            out << " ;\n        lv2:default " << Number(port.default_value);
            if (extras.range != nullptr) {
                out << " ;\n        lv2:minimum " << Number(extras.range->minimum) << " ;\n"
                    << "        lv2:maximum " << Number(extras.range->maximum);
                if (extras.range->integer) out << " ;\n        lv2:portProperty lv2:integer";
            }
            break;
        case PortKind::Choice: {
            const size_t last = port.choices.empty() ? 0 : port.choices.size() - 1;
            out << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration ;\n"
                << "        lv2:default " << static_cast<int>(port.default_value) << " ;\n"
                << "        lv2:minimum 0 ;\n"
                << "        lv2:maximum " << last;
            for (size_t k = 0; k < port.choices.size(); ++k) {
                out << " ;\n        lv2:scalePoint [ rdfs:label " << Quoted(port.choices[k])
                    << " ; rdf:value " << k << " ]";
            }
            break;
        }
        case PortKind::Toggle:
            out << " ;\n        lv2:portProperty lv2:toggled ;\n"
                << "        lv2:default " << static_cast<int>(port.default_value) << " ;\n"
                << "        lv2:minimum 0 ;\n"
                << "        lv2:maximum 1";
            break;
        default: break;
    }
    if (extras.properties != nullptr && !extras.properties->empty()) {
        out << " ;\n        lv2:portProperty ";
        for (size_t k = 0; k < extras.properties->size(); ++k) {
            out << (k > 0 ? " , " : "") << "pprops:" << (*extras.properties)[k];
        }
    }
    out << "\n    ]";
}

constexpr char kPrefixes[] =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

constexpr char kPresetPrefixes[] =
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";

// The comments of the atom ports, which no pin describes.
constexpr char kControlComment[] = "Sets the plug-in's parameters (patch:Set messages).";
constexpr char kNotifyComment[] = "The parameters' values, for the host's interface.";

int Fail(const std::string& message) {
    std::fprintf(stderr, "se_lv2_bundle: %s\n", message.c_str());
    return 2;
}

// Reads the options after the three arguments; an error message, or "".
std::string ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return option + " needs a value";
        const std::string value = argv[++i];
        std::string key, rest;
        if (option == "--pins") {
            int32_t& count = options->pin_count;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
            if (error != std::errc() || end != value.data() + value.size() || count < 0)
                return "--pins " + value + ": not a pin count";
        } else if (option == "--range") {
            if (!se::lv2::AddRange(value, &options->ranges))
                return "--range " + value + ": not PIN=MIN:MAX[:integer]";
        } else if (option == "--class") {
            if (!OneOf(kClasses, value)) return "--class " + value + ": not a class of lv2core.ttl (eg: DelayPlugin)";
            options->plugin_class = value;
        } else if (option == "--description") {
            options->description = value;
        } else if (option == "--maintainer") {
            options->maintainer = value;
        } else if (option == "--license") {
            options->license = value;
        } else if (option == "--version") {
            int minor = 0, micro = 0;
            if (!ParseVersion(value, &minor, &micro)) return "--version " + value + ": not MAJOR.MINOR[.PATCH]";
            options->version = value;
        } else if (option == "--comment") {
            if (!Split(value, &key, &rest)) return "--comment " + value + ": not PIN=TEXT";
            options->comments[key] = rest;
        } else if (option == "--properties") {
            if (!Split(value, &key, &rest)) return "--properties " + value + ": not PIN=PROPERTY,...";
            for (const std::string& property : Items(rest, ',')) {
                if (!OneOf(kPortProperties, property))
                    return "--properties " + value + ": " + property + " is not a port property of port-props";
                options->properties[key].push_back(property);
            }
        } else if (option == "--group") {
            if (!Split(value, &key, &rest)) return "--group " + value + ": not LABEL=PIN,PIN...";
            options->groups.push_back(Group{key, Items(rest, ',')});
        } else if (option == "--preset") {
            Preset preset;
            if (!ParsePreset(value, &preset)) return "--preset " + value + ": not LABEL|PIN=VALUE|...";
            options->presets.push_back(preset);
        } else {
            return "unknown option " + option;
        }
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return Fail("usage: se_lv2_bundle LIBRARY BUNDLE_DIR BINARY [--pins N] [--range PIN=MIN:MAX[:integer]]... "
                    "[--class CLASS] [--description TEXT] [--maintainer NAME] [--license URI] [--version VERSION] "
                    "[--comment PIN=TEXT]... [--properties PIN=PROPERTY,...]... [--group LABEL=PIN,PIN...]... "
                    "[--preset LABEL|PIN=VALUE|...]...");
    }
    const std::string library_path = argv[1];
    const std::filesystem::path bundle = argv[2];
    const std::string binary = argv[3];
    Options options;
    if (const std::string error = ParseOptions(argc, argv, &options); !error.empty()) return Fail(error);

    sehost::HostFailure failure;
    auto library = sehost::ModuleLibrary::Load(library_path, &failure);
    if (!library) return Fail(library_path + ": " + failure.message);
    auto instance = library->CreateInstance(&failure);
    if (!instance) return Fail(library_path + ": " + failure.message);

    std::vector<se::lv2::PinFacts> described;
    std::vector<std::string> pin_names;
    for (const sehost::PinInfo& pin : instance->Pins()) {
        described.push_back(se::lv2::PinFacts{pin.index, pin.direction, pin.datatype,
                                              pin.name.value_or(""), pin.default_text,
                                              pin.extra_text, pin.flags});
        pin_names.push_back(pin.name.value_or(""));
    }
    const Layout layout = se::lv2::MakeLayout(described, options.pin_count, options.ranges);
    const sehost::ModuleInfo& info = instance->Info();
    const std::string name = info.name.value_or(binary);
    const std::string unique_id = info.unique_id.value_or(info.name.value_or("module"));
    const std::string uri = se::lv2::PluginUri(unique_id);
    const std::string about = info.about.value_or("");
    const std::map<std::string, std::string> notes = se::lv2::PinNotes(about, pin_names);

    // A port's or parameter's own name, then the name of the pin it repeats.
    auto names_of = [&](const std::string& own, int32_t pin) {
        std::vector<std::string> names = {own};
        if (!described.empty() && pin > described.back().index) names.push_back(described.back().name);
        return names;
    };
    auto find = [&](const auto& table, const std::string& own, int32_t pin) {
        for (const std::string& key : names_of(own, pin)) {
            const auto found = table.find(key);
            if (found != table.end()) return &found->second;
        }
        return static_cast<const typename std::decay_t<decltype(table)>::mapped_type*>(nullptr);
    };
    auto comment_of = [&](const std::string& own, int32_t pin) {
        const std::string* comment = find(options.comments, own, pin);
        return comment != nullptr ? comment : find(notes, own, pin);
    };

    // Every pin an option names is one of the plug-in's ports or parameters.
    auto port_named = [&](const std::string& pin, bool controls_only) -> const Port* {
        for (const Port& port : layout.ports) {
            const bool control = port.kind == PortKind::Control || port.kind == PortKind::Choice ||
                                 port.kind == PortKind::Toggle;
            if ((control || !controls_only) && port.pin >= 0 && port.name == pin) return &port;
        }
        for (const Port& port : layout.ports) {
            if (!controls_only && port.pin >= 0 && names_of(port.name, port.pin).back() == pin) return &port;
        }
        return nullptr;
    };
    for (const auto& [pin, range] : options.ranges) {
        const Port* port = port_named(pin, true);
        if (port == nullptr || port->kind != PortKind::Control)
            return Fail("--range names " + pin + ", which is not a float pin of the module");
    }
    for (const auto& [pin, comment] : options.comments) {
        const bool parameter = std::any_of(layout.parameters.begin(), layout.parameters.end(),
                                           [&](const auto& p) { return p.name == pin; });
        if (!parameter && port_named(pin, false) == nullptr)
            return Fail("--comment names " + pin + ", which is no port or parameter of the plug-in");
    }
    for (const auto& [pin, properties] : options.properties) {
        if (port_named(pin, true) == nullptr) return Fail("--properties names " + pin + ", which is no control port");
    }
    std::map<int32_t, std::string> group_of;  // pin -> group URI
    for (const Group& group : options.groups) {
        for (const std::string& pin : group.pins) {
            if (port_named(pin, false) == nullptr)
                return Fail("--group " + group.label + " names " + pin + ", which is no port");
        }
        for (const Port& port : layout.ports) {
            if (port.pin < 0) continue;
            const std::vector<std::string> names = names_of(port.name, port.pin);
            const bool member = std::any_of(names.begin(), names.end(), [&](const std::string& member_name) {
                return std::find(group.pins.begin(), group.pins.end(), member_name) != group.pins.end();
            });
            if (member && !group_of.emplace(port.pin, GroupUri(uri, group)).second)
                return Fail("--group " + group.label + ": " + port.name + " is in another group already");
        }
    }
    std::set<std::string> preset_uris;
    for (const Preset& preset : options.presets) {
        if (!preset_uris.insert(PresetUri(unique_id, preset)).second)
            return Fail("--preset " + preset.label + ": another preset has the same words");
        for (const auto& [pin, value] : preset.values) {
            const Port* port = port_named(pin, true);
            if (port == nullptr) return Fail("--preset " + preset.label + " names " + pin + ", which is no control port");
            const auto range = options.ranges.find(pin);
            if (range != options.ranges.end() && (value < range->second.minimum || value > range->second.maximum))
                return Fail("--preset " + preset.label + ": " + pin + " " + Number(value) + " is out of its range");
        }
    }

    const std::string stem = std::filesystem::path(binary).stem().string();
    std::filesystem::create_directories(bundle);
    std::ofstream manifest(bundle / "manifest.ttl");
    manifest << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n";
    if (!options.presets.empty()) manifest << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n";
    manifest << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
             << "<" << uri << ">\n"
             << "    a lv2:Plugin ;\n"
             << "    lv2:binary <" << binary << "> ;\n"
             << "    rdfs:seeAlso <" << stem << ".ttl> .\n";
    for (const Preset& preset : options.presets) {
        manifest << "\n<" << PresetUri(unique_id, preset) << ">\n"
                 << "    a pset:Preset ;\n"
                 << "    lv2:appliesTo <" << uri << "> ;\n"
                 << "    rdfs:label " << Quoted(preset.label) << " ;\n"
                 << "    rdfs:seeAlso <presets.ttl> .\n";
    }

    if (!options.presets.empty()) {
        std::ofstream presets(bundle / "presets.ttl");
        presets << "# Generated from the module's presets by se_lv2_bundle.\n" << kPresetPrefixes;
        for (size_t k = 0; k < options.presets.size(); ++k) {
            const Preset& preset = options.presets[k];
            presets << (k > 0 ? "\n" : "") << "<" << PresetUri(unique_id, preset) << ">\n"
                    << "    a pset:Preset ;\n"
                    << "    lv2:appliesTo <" << uri << "> ;\n"
                    << "    rdfs:label " << Quoted(preset.label) << " ;\n"
                    << "    lv2:port";
            for (size_t v = 0; v < preset.values.size(); ++v) {
                presets << (v > 0 ? " , [\n" : " [\n") << "        lv2:symbol "
                        << Quoted(port_named(preset.values[v].first, true)->symbol) << " ;\n"
                        << "        pset:value " << Number(preset.values[v].second) << "\n    ]";
            }
            presets << " .\n";
        }
        if (!presets) return Fail("could not write " + (bundle / "presets.ttl").string());
    }

    std::ofstream out(bundle / (stem + ".ttl"));
    out << "# Generated from the module's descriptions by se_lv2_bundle.\n" << kPrefixes;
    for (const se::lv2::TextParameter& parameter : layout.parameters) {
        out << "<" << se::lv2::ParameterUri(uri, parameter.symbol) << ">\n"
            << "    a lv2:Parameter ;\n"
            << "    rdfs:label " << Quoted(parameter.name) << " ;\n";
        if (const std::string* comment = comment_of(parameter.name, parameter.pin)) {
            out << "    rdfs:comment " << Quoted(*comment) << " ;\n";
        }
        out << "    rdfs:range " << (parameter.is_path ? "atom:Path" : "atom:String") << " .\n\n";
    }
    for (const Group& group : options.groups) {
        const bool inputs = std::all_of(group.pins.begin(), group.pins.end(), [&](const std::string& pin) {
            return port_named(pin, false)->kind != PortKind::AudioOut;
        });
        const bool outputs = std::all_of(group.pins.begin(), group.pins.end(), [&](const std::string& pin) {
            return port_named(pin, false)->kind == PortKind::AudioOut;
        });
        out << "<" << GroupUri(uri, group) << ">\n"
            << "    a " << (inputs ? "pg:InputGroup" : outputs ? "pg:OutputGroup" : "pg:Group") << " ;\n"
            << "    lv2:symbol " << Quoted(se::lv2::SymbolFor(group.label)) << " ;\n"
            << "    rdfs:label " << Quoted(group.label) << " .\n\n";
    }
    out << "<" << uri << ">\n"
        << "    a lv2:Plugin" << (options.plugin_class.empty() ? "" : " , lv2:" + options.plugin_class)
        << " , doap:Project ;\n"  // the domain of doap:license and doap:maintainer
        << "    doap:name " << Quoted(name) << " ;\n";
    const std::string description = options.description.value_or(se::lv2::PlainAbout(about, pin_names));
    if (!description.empty()) out << "    rdfs:comment " << Quoted(description) << " ;\n";
    if (!options.license.empty()) out << "    doap:license <" << options.license << "> ;\n";
    if (const auto maintainer = options.maintainer ? options.maintainer : se::lv2::CopyrightHolder(about)) {
        out << "    doap:maintainer [ a foaf:Person ; foaf:name " << Quoted(*maintainer) << " ] ;\n";
    }
    int minor = 0, micro = 0;
    if (!options.version.empty() && ParseVersion(options.version, &minor, &micro)) {
        out << "    lv2:minorVersion " << minor << " ;\n"
            << "    lv2:microVersion " << micro << " ;\n";
    }
    // Nothing is required; without these the plug-in runs with defaults.
    out << "    # Not lv2:hardRTCapable: each pin change is queued with the kit's `new`,\n"
        << "    # and a module may read a file or allocate at a pin change.\n"
        << "    lv2:optionalFeature urid:map , state:makePath , opts:options , log:log ;\n"
        << "    lv2:extensionData state:interface , opts:interface ;\n"
        << "    opts:supportedOption bufsz:nominalBlockLength , bufsz:maxBlockLength ;\n";
    for (const se::lv2::TextParameter& parameter : layout.parameters) {
        out << "    patch:writable <" << se::lv2::ParameterUri(uri, parameter.symbol) << "> ;\n";
    }
    out << "    lv2:port\n";
    for (size_t index = 0; index < layout.ports.size(); ++index) {
        const Port& port = layout.ports[index];
        PortExtras extras;
        if (port.kind == PortKind::AtomIn || port.kind == PortKind::AtomOut) {
            static const std::string control = kControlComment, notify = kNotifyComment;
            extras.comment = port.kind == PortKind::AtomIn ? &control : &notify;
        } else {
            if (port.range) extras.range = &*port.range;
            extras.comment = comment_of(port.name, port.pin);
            extras.properties = find(options.properties, port.name, port.pin);
            const auto group = group_of.find(port.pin);
            if (group != group_of.end()) extras.group_uri = group->second;
        }
        WritePort(out, port, index, extras);
        out << (index + 1 < layout.ports.size() ? " ,\n" : " .\n");
    }
    if (!manifest || !out) return Fail("could not write " + bundle.string());
    return 0;
}
