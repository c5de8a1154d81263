// se_lv2_bundle: writes a module's LV2 bundle description, manifest.ttl and
// <name>.ttl, from the descriptions of the built module library, which it
// loads and asks through the protocol, as a host does.
//
//   se_lv2_bundle LIBRARY BUNDLE_DIR BINARY [--pins N] [--range "PIN=MIN:MAX[:integer]"]...
//
// BINARY is the file name of the plug-in's library inside the bundle. --pins
// is the pin count the plug-in gives the module (a repeating last pin is
// repeated up to it); --range gives a float pin the range a host's controls
// show, which the descriptions do not carry.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/ModuleLibrary.h"
#include "se_sdk/lv2/PortLayout.h"

namespace {

using se::lv2::Layout;
using se::lv2::Port;
using se::lv2::PortKind;

// Makes a Turtle string literal. A short quoted literal may not hold a raw line break, quote or
// lone backslash, so these are escaped; bytes not listed here pass through unchanged, which keeps
// UTF-8 text whole.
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
    // Nine significant digits are enough to read the same float back, so 0.1f is written as
    // 0.100000001. Without a point or exponent Turtle would take the number for an integer: 2
    // becomes "2.0" and 1000000 becomes "1000000.0", while 1e9 prints as "1e+09" and stays as it
    // is.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string number = text;
    if (number.find_first_of(".en") == std::string::npos) number += ".0";
    return number;
}

// Writes one port as a blank node in the plug-in's lv2:port list. The name is left without a
// closing semicolon, and each addition after it begins with " ;", so a port with nothing to add
// still ends correctly at the bracket. A new property must follow the same pattern. The caller
// writes the separator after the bracket.
void WritePort(std::ostream& out, const Port& port, size_t index) {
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
        // The default is always written, but minimum and maximum only when the layout carries a
        // range for this port.
        case PortKind::Control:
            out << " ;\n        lv2:default " << Number(port.default_value);
            if (port.range) {
                out << " ;\n        lv2:minimum " << Number(port.range->minimum) << " ;\n"
                    << "        lv2:maximum " << Number(port.range->maximum);
                if (port.range->integer) out << " ;\n        lv2:portProperty lv2:integer";
            }
            break;
        case PortKind::Choice: {
            // Scale points are numbered from 0, so three choices give a maximum of 2. The empty
            // case is handled apart because size() - 1 would wrap round to a huge number.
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
    out << "\n    ]";
}

// Every prefix used in the plug-in's own file must be declared here, or a Turtle parser rejects
// the file. The manifest does not use this list; main writes the two prefixes it needs.
constexpr char kPrefixes[] =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Returns the exit status so that main can report and leave in one statement; each failure
// reported this way ends with status 2.
int Fail(const std::string& message) {
    std::fprintf(stderr, "se_lv2_bundle: %s\n", message.c_str());
    return 2;
}

}  // namespace

// Works in a fixed order: read the options, load the module and ask for its pins, make the layout,
// check the ranges against it, and only then write. A failure in any step before the writing
// therefore leaves the bundle directory untouched.
int main(int argc, char** argv) {
    if (argc < 4) {
        return Fail("usage: se_lv2_bundle LIBRARY BUNDLE_DIR BINARY [--pins N] [--range PIN=MIN:MAX[:integer]]...");
    }
    const std::string library_path = argv[1];
    const std::filesystem::path bundle = argv[2];
    const std::string binary = argv[3];
    // Stays 0 when --pins is not given; an explicit 0 is accepted too and means the same to
    // MakeLayout.
    int32_t pin_count = 0;
    se::lv2::Ranges ranges;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        // Both options take a value, so this is tested before the name is looked at. An unknown
        // option at the very end is thus reported as lacking a value, not as unknown.
        if (i + 1 >= argc) return Fail(option + " needs a value");
        const std::string value = argv[++i];
        if (option == "--pins") {
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pin_count);
            // from_chars stops at the first character that is not part of a number and still
            // reports success, so "8x" would pass as 8 without the test of `end`.
            if (error != std::errc() || end != value.data() + value.size() || pin_count < 0)
                return Fail("--pins " + value + ": not a pin count");
        } else if (option == "--range") {
            if (!se::lv2::AddRange(value, &ranges)) return Fail("--range " + value + ": not PIN=MIN:MAX[:integer]");
        } else {
            return Fail("unknown option " + option);
        }
    }

    sehost::HostFailure failure;
    auto library = sehost::ModuleLibrary::Load(library_path, &failure);
    if (!library) return Fail(library_path + ": " + failure.message);
    // Declared after the library, so it is destroyed before it; the instance's code lives in that
    // library.
    auto instance = library->CreateInstance(&failure);
    if (!instance) return Fail(library_path + ": " + failure.message);

    // Copies the facts the layout needs out of the host's pin records. The values are given by
    // position, so their order must follow PinFacts. A pin without a name gets an empty one.
    std::vector<se::lv2::PinFacts> described;
    for (const sehost::PinInfo& pin : instance->Pins()) {
        described.push_back(se::lv2::PinFacts{pin.index, pin.direction, pin.datatype,
                                              pin.name.value_or(""), pin.default_text,
                                              pin.extra_text, pin.flags});
    }
    // The plug-in makes its layout with the same ranges (SE_LV2_RANGES).
    const Layout layout = se::lv2::MakeLayout(described, pin_count, ranges);
    const sehost::ModuleInfo& info = instance->Info();
    // The two fallbacks differ: a module without a name is shown under the binary's file name, but
    // its URI is made from the unique id, then the name, then the word "module".
    const std::string name = info.name.value_or(binary);
    const std::string uri = se::lv2::PluginUri(info.unique_id.value_or(info.name.value_or("module")));

    // A range whose pin matches no control port is refused here instead of being silently dropped,
    // for instance after a misspelt name or for a pin that became a choice or toggle. The name
    // must match the port's exactly.
    for (const auto& [pin, range] : ranges) {
        bool found = false;
        for (const Port& port : layout.ports) found = found || (port.kind == PortKind::Control && port.name == pin);
        if (!found) return Fail("--range names " + pin + ", which is not a float pin of the module");
    }

    // "Delay.so" gives the stem "Delay". The manifest's rdfs:seeAlso and the name of the second
    // file must both use it, since a host finds the full description through that link.
    const std::string stem = std::filesystem::path(binary).stem().string();
    std::filesystem::create_directories(bundle);
    // An existing manifest is overwritten. The binary is written as a relative reference, which
    // resolves against the manifest's own place, so it must be a name inside the bundle.
    std::ofstream manifest(bundle / "manifest.ttl");
    manifest << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
             << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
             << "<" << uri << ">\n"
             << "    a lv2:Plugin ;\n"
             << "    lv2:binary <" << binary << "> ;\n"
             << "    rdfs:seeAlso <" << stem << ".ttl> .\n";

    std::ofstream out(bundle / (stem + ".ttl"));
    out << "# Generated from the module's pin descriptions by se_lv2_bundle.\n" << kPrefixes;
    // Each text parameter is a complete statement of its own, closed by a full stop before the
    // plug-in's statement opens. The patch:writable lines below must build the URI from the same
    // symbol, or they would point at parameters that are not described.
    for (const se::lv2::TextParameter& parameter : layout.parameters) {
        out << "<" << se::lv2::ParameterUri(uri, parameter.symbol) << ">\n"
            << "    a lv2:Parameter ;\n"
            << "    rdfs:label " << Quoted(parameter.name) << " ;\n"
            << "    rdfs:range " << (parameter.is_path ? "atom:Path" : "atom:String") << " .\n\n";
    }
    // This statement stays open through all the lines below; the full stop after the last port
    // closes it, so everything written in between has to end with a semicolon.
    out << "<" << uri << ">\n"
        << "    a lv2:Plugin ;\n"
        << "    doap:name " << Quoted(name) << " ;\n";
    if (info.about) out << "    rdfs:comment " << Quoted(*info.about) << " ;\n";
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
    // The position in the layout becomes the port's lv2:index, so the indices run from 0 without
    // gaps. With three ports, 0 and 1 are followed by a comma and 2 by the full stop.
    for (size_t index = 0; index < layout.ports.size(); ++index) {
        WritePort(out, layout.ports[index], index);
        out << (index + 1 < layout.ports.size() ? " ,\n" : " .\n");
    }
    // A stream that failed to open or to write stays failed, so one test here catches errors from
    // any of the writes before it.
    if (!manifest || !out) return Fail("could not write " + bundle.string());
    return 0;
}
