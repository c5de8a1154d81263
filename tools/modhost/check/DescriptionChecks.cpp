// What the module says about itself: its texts, a pin table that ends, rows
// a host understands, answers that do not change, and variables of its own.
#include <cstring>
#include <set>
#include <string>

#include "CheckCase.h"
#include "CheckContext.h"

namespace modhost::check {

namespace {

// Indices a host reads at most before it gives up on the table's end.
constexpr int32_t kMaxPins = 1024;

bool KnownDirection(int32_t direction) {
    return direction == DirectionInput || direction == DirectionOutput ||
           direction == DirectionParameter;
}

bool KnownDatatype(int32_t datatype) {
    return datatype == DatatypeEnum || datatype == DatatypeText || datatype == DatatypeBool ||
           datatype == DatatypeAudio || datatype == DatatypeFloat;
}

// Null shows as (null) without quotes, so it differs from an empty text, which shows as a pair of
// quotes.
std::string Text(const char* text) { return text == nullptr ? "(null)" : "\"" + std::string(text) + "\""; }

// One pin description, read into a record the host filled with `fill`.
struct PinRow {
    int32_t answer = 0;
    PinDescription record;
};

PinRow ReadRow(sehost::HostedInstance& instance, int32_t index, unsigned char fill = 0) {
    PinRow row;
    // Fills the whole record, padding included, so that bytes the module leaves alone keep a known
    // value.
    std::memset(&row.record, fill, sizeof row.record);
    row.answer = instance.ReadPinDescription(index, &row.record);
    return row;
}

// The rows up to the first refused index.
std::vector<PinDescription> ReadTable(sehost::HostedInstance& instance) {
    std::vector<PinDescription> rows;
    for (int32_t index = 0;; ++index) {
        // Index 1024 is never asked: once 0 to 1023 have all been answered with 1, the check fails
        // here, which also bounds the loop for a module that describes every index.
        if (index == kMaxPins)
            Fail("the pin table does not end: every index up to " + std::to_string(kMaxPins) +
                 " is described");
        PinRow row = ReadRow(instance, index);
        if (row.answer == 0) return rows;
        // Only 0 ends the table. Another value, such as -1 or 2, fails the check rather than
        // passing for a refusal.
        if (row.answer != 1)
            Fail("RequestPinDescription for pin " + std::to_string(index) + " answered " +
                 std::to_string(row.answer) + " instead of 1 or 0");
        rows.push_back(row.record);
    }
}

// Joins the fields of a row into one text for comparing two readings. The variable counts by its
// address, but the name, default and extra texts count by their characters, so a module may return
// them from another buffer each time. A null text gets a marker of its own and so differs from an
// empty one.
std::string RowText(const PinDescription& row) {
    auto text = [](const char* t) { return t == nullptr ? std::string("\x01null") : std::string(t); };
    return std::to_string(reinterpret_cast<uintptr_t>(row.variable)) + "|" +
           std::to_string(row.direction) + "|" + std::to_string(row.datatype) + "|" +
           text(row.name) + "|" + text(row.default_text) + "|" + text(row.extra_text) + "|" +
           std::to_string(row.flags);
}

void CheckModuleTexts(CheckContext& context) {
    auto instance = context.NewInstance();
    // Zeroed first, so a text the module does not set is seen as null below. The name and
    // identifier must also be non-empty, while an about text may be empty.
    ModuleDescription description{};
    const int32_t answer = instance->ReadModuleDescription(&description);
    if (answer != 1) Fail("RequestModuleDescription answered " + std::to_string(answer) + " instead of 1");
    if (description.name == nullptr || description.name[0] == '\0') Fail("the module has no name");
    if (description.unique_id == nullptr || description.unique_id[0] == '\0')
        Fail("the module has no unique identifier");
    if (description.about == nullptr) Fail("the module has no about text");
}

void CheckPinTable(CheckContext& context) {
    auto instance = context.NewInstance();
    const std::vector<PinDescription> rows = ReadTable(*instance);
    for (size_t index = 0; index < rows.size(); ++index) {
        const PinDescription& row = rows[index];
        const std::string pin = "pin " + std::to_string(index);
        if (!KnownDirection(row.direction))
            Fail(pin + " has the direction code " + std::to_string(row.direction));
        if (!KnownDatatype(row.datatype))
            Fail(pin + " has the datatype code " + std::to_string(row.datatype));
        if (row.name == nullptr || row.name[0] == '\0') Fail(pin + " has no name");
        // The list of choices is read from extra_text, which is required of enum pins alone.
        if (row.datatype == DatatypeEnum && (row.extra_text == nullptr || row.extra_text[0] == '\0'))
            Fail(pin + " (" + Text(row.name) + ") is a choice without a list of choices");
    }
    // A refused index leaves the host's record as the host filled it.
    for (const int32_t refused : {static_cast<int32_t>(rows.size()), -1, kMaxPins * 4}) {
        // With a fill of 0, a module that clears the record before refusing would go unnoticed;
        // 0xA5 makes written zeros show up in the byte comparison.
        const PinRow row = ReadRow(*instance, refused, 0xA5);
        PinDescription untouched;
        std::memset(&untouched, 0xA5, sizeof untouched);
        if (row.answer != 0)
            Fail("pin index " + std::to_string(refused) + " is not refused (answer " +
                 std::to_string(row.answer) + ")");
        if (std::memcmp(&row.record, &untouched, sizeof untouched) != 0)
            Fail("refusing pin index " + std::to_string(refused) + " wrote into the host's record");
    }
}

void CheckStableAnswers(CheckContext& context) {
    auto instance = context.NewInstance();
    // The answer code is part of the text, so a query that starts to be refused also counts as a
    // change.
    auto module_text = [&instance] {
        ModuleDescription description{};
        const int32_t answer = instance->ReadModuleDescription(&description);
        return std::to_string(answer) + "|" + Text(description.name) + "|" +
               Text(description.unique_id) + "|" + Text(description.about);
    };
    auto table_text = [&instance] {
        std::string text;
        for (const PinDescription& row : ReadTable(*instance)) text += RowText(row) + "\n";
        return text;
    };
    // Both references are taken before Open, and every later reading is compared with them rather
    // than with the one before it.
    const std::string module = module_text();
    const std::string table = table_text();
    for (int round = 0; round < 3; ++round) {
        // The rounds build on each other: round 0 only asks again, round 1 opens the instance, and
        // round 2 runs a block on the instance opened in round 1. The order matters, since the
        // block needs the open to have happened.
        if (round == 1) instance->Open();
        if (round == 2) instance->RunBlock(0, 256);
        const char* when = round == 0 ? "asked again" : round == 1 ? "after open" : "after a block";
        if (module_text() != module) Fail(std::string("the module description changed when ") + when);
        if (table_text() != table) Fail(std::string("the pin table changed when ") + when);
    }
}

// Both instances stay alive until the end. If the first were destroyed before the second was
// created, its memory could be reused, and equal addresses would no longer prove sharing.
void CheckDistinctVariables(CheckContext& context) {
    auto first = context.NewInstance();
    auto second = context.NewInstance();
    const std::vector<PinDescription> rows = ReadTable(*first);
    const std::vector<PinDescription> other_rows = ReadTable(*second);
    std::set<void*> first_variables;
    for (size_t index = 0; index < rows.size(); ++index) {
        void* variable = rows[index].variable;
        // Pins without a variable are passed over, so several null entries do not count as
        // sharing.
        if (variable == nullptr) continue;
        // insert reports false for an address already in the set: if pins 2 and 5 give the same
        // one, the failure names pin 5, the later of the two.
        if (!first_variables.insert(variable).second)
            Fail("pin " + std::to_string(index) + " shares its variable with another pin");
    }
    // Looks only for addresses of the first instance; sharing within the second table is not
    // examined here.
    for (size_t index = 0; index < other_rows.size(); ++index) {
        if (other_rows[index].variable != nullptr && first_variables.count(other_rows[index].variable) != 0)
            Fail("pin " + std::to_string(index) + " of a second instance uses a variable of the first");
    }
}

}  // namespace

// The names do more than label the report: the parent passes one to the child process, which runs
// the first check whose name is equal, and also uses it as the name of the check's directory. A
// new entry therefore needs a name that is unique and valid as a directory name.
void AddDescriptionChecks(std::vector<CheckCase>& checks) {
    checks.push_back({"descriptions-module",
                      "the module description gives a name, a unique identifier and an about text",
                      &CheckModuleTexts});
    checks.push_back({"descriptions-pin-table",
                      "the pin table ends within 1024 pins; every row has a known direction and "
                      "datatype and a name, every choice its choices; refused indices leave the "
                      "host's record alone",
                      &CheckPinTable});
    checks.push_back({"descriptions-stable",
                      "repeated queries, before and after open and after a block, give the same "
                      "answers",
                      &CheckStableAnswers});
    checks.push_back({"descriptions-variables",
                      "each pin's variable is its own, and a second instance's variables are its own",
                      &CheckDistinctVariables});
}

}  // namespace modhost::check
