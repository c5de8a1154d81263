/*
 * Turns pin descriptions into a text table. PrintPinTable first builds all rows as strings, the
 * header among them, then measures the columns and only then prints, since the widths depend on
 * every row. The helpers turn codes, optional texts and flags into cells, with visible text even
 * where a value is absent or unknown.
 */
#include "PinTable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "se_sdk/se_protocol.h"

namespace modhost {

namespace {

constexpr size_t kColumns = 7;
using Row = std::array<std::string, kColumns>;

// A code without a name stays visible: a null name with code 9 gives "code 9".
std::string CodeText(const char* name, int32_t code) {
    return name != nullptr ? name : "code " + std::to_string(code);
}

std::string Quoted(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : "(null)";
}

// A choice pin's extra text lists its choices: shown with their indices.
std::string ExtraText(const sehost::PinInfo& pin) {
    if (!pin.extra_text) return "-";
    // Text of other pin types is quoted whole, so an empty text shows as "" and differs from the
    // dash for none.
    if (pin.datatype != DatatypeEnum) return Quoted(pin.extra_text);
    std::string shown;
    int choice = 0;
    size_t start = 0;
    while (true) {
        // "Off,On" gives "0=Off 1=On". After the last comma find returns npos, and substr cuts the
        // oversized length to the end of the text; an empty text still gives one entry, "0=".
        const size_t comma = pin.extra_text->find(',', start);
        if (!shown.empty()) shown += ' ';
        shown += std::to_string(choice++) + "=" + pin.extra_text->substr(start, comma - start);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return shown;
}

std::string FlagsText(int32_t flags) {
    char hex[16];
    // Converted to unsigned because %x takes one; at most ten characters and the terminator go
    // into the 16.
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(flags));
    std::string shown = hex;
    if ((flags & FlagRepeating) != 0) shown += " repeating";
    return shown;
}

}  // namespace

const char* DirectionName(int32_t direction) {
    switch (direction) {
        case DirectionInput: return "input";
        case DirectionOutput: return "output";
        case DirectionParameter: return "parameter";
    }
    return nullptr;
}

const char* DatatypeName(int32_t datatype) {
    switch (datatype) {
        case DatatypeEnum: return "choice";
        case DatatypeText: return "text";
        case DatatypeBool: return "bool";
        case DatatypeAudio: return "audio";
        case DatatypeFloat: return "float";
    }
    return nullptr;
}

void PrintPinTable(const std::vector<sehost::PinInfo>& pins, std::ostream& out) {
    std::vector<Row> rows;
    rows.push_back({"#", "Name", "Direction", "Datatype", "Default", "Choices/extra", "Flags"});
    for (const sehost::PinInfo& pin : pins) {
        rows.push_back({std::to_string(pin.index), pin.name.value_or("(null)"),
                        CodeText(DirectionName(pin.direction), pin.direction),
                        CodeText(DatatypeName(pin.datatype), pin.datatype),
                        Quoted(pin.default_text), ExtraText(pin), FlagsText(pin.flags)});
    }
    std::array<size_t, kColumns> widths{};
    for (const Row& row : rows) {
        for (size_t column = 0; column < kColumns; ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    for (const Row& row : rows) {
        std::string line = "  ";
        for (size_t column = 0; column < kColumns; ++column) {
            line += row[column];
            // Pads to the column width plus two spaces; the last column gets none, so lines do not
            // end in padding.
            if (column + 1 < kColumns) line += std::string(widths[column] - row[column].size() + 2, ' ');
        }
        out << line << '\n';
    }
}

}  // namespace modhost
