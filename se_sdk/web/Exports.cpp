// The C interface of se_web.h, the wasm's exports: each runs the static
// constructors first, once (the wasm has no start function), and hands on
// to the instance; and the module's description as JSON.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "se_sdk/web/Adapter.h"
#include "se_sdk/web/Start.h"
#include "se_sdk/web/se_web.h"

#ifndef SE_WEB_VERSION
// An empty version still appears in the description, as "version": "", so the key is there in
// every build.
#define SE_WEB_VERSION ""
#endif

// The attribute puts the function among the wasm's exports under exactly this name and keeps the
// linker from dropping it, though nothing inside the module calls it.
#define SE_WEB_EXPORT(name) __attribute__((export_name(#name)))

namespace se::web {

namespace {

// The handle is an Instance pointer cast in se_web_create, so no lookup is needed; callers check
// for null before they use the result.
Instance* Of(SeWebInstance* instance) { return reinterpret_cast<Instance*>(instance); }

// The reports that instances made while they closed, kept after them.
Reports& ClosingReports() {
    // One queue serves all instances and outlives them, because the page can read a closing
    // instance's reports only after the instance is deleted.
    static Reports reports;
    return reports;
}

// Appends a quoted JSON string. Bytes from 0x80 up pass unchanged, so UTF-8 text stays as it is.
// The text ends at its first zero byte.
void AppendString(std::string& json, const char* text) {
    static constexpr char kHex[] = "0123456789abcdef";
    json += '"';
    for (const char* p = text; *p != '\0'; ++p) {
        // Unsigned, because a plain char may be negative from 0x80 up and would then pass the test
        // for control characters below.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c == '\t') {
            json += "\\t";
        } else if (c < 0x20) {
            // The remaining control characters become a four-digit escape: byte 0x1b gives the
            // digits 1 and b after the two zeros.
            json += "\\u00";
            json += kHex[c >> 4];
            json += kHex[c & 15];
        } else {
            json += static_cast<char>(c);
        }
    }
    json += '"';
}

void AppendString(std::string& json, const std::string& text) { AppendString(json, text.c_str()); }

void AppendNumber(std::string& json, float value) {
    char text[32];
    // Nine significant digits are enough to read the same float back: 0.1f is written as
    // 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    json += text;
}

const char* KindOf(const PinFacts& pin, const Ranges& ranges) {
    switch (pin.datatype) {
        case DatatypeAudio: return "audio";
        case DatatypeFloat: {
            const auto range = ranges.find(pin.name);
            // An integer pin is still a float pin to the module; only its range, found by the
            // pin's name, makes the page see it as "int".
            return range != ranges.end() && range->second.integer ? "int" : "float";
        }
        case DatatypeEnum: return "choice";
        case DatatypeBool: return "bool";
        case DatatypeText: return IsFilePin(pin) ? "file" : "text";
        default: return "none";
    }
}

// Builds the description from a module that is created and closed but never opened, so it needs no
// sample rate, block length or instance.
std::string Describe() {
    std::string json = "{";
    // With no host callback the module has nothing to call back; this record is not entered in the
    // instances' registry either.
    ModuleRecord* record = SeWebModuleMain(nullptr);
    if (record == nullptr) return "{}";
    // Zeroed first, so that a field the module leaves alone reads as null and becomes an empty
    // string below.
    ModuleDescription module{};
    record->request(record, RequestModuleDescription, 0, 0, &module, 0.0f);
    json += "\"name\": ";
    AppendString(json, module.name != nullptr ? module.name : "");
    json += ", \"id\": ";
    AppendString(json, module.unique_id != nullptr ? module.unique_id : "");
    json += ", \"about\": ";
    AppendString(json, module.about != nullptr ? module.about : "");
    json += ", \"version\": ";
    AppendString(json, SE_WEB_VERSION);
    json += ", \"pins\": [";
    const ModulePins read = ReadPins(record);
    // The record is not used after this request. The module's own texts are already in the JSON,
    // and the loop below works from `read` alone.
    record->request(record, RequestClose, 0, 0, nullptr, 0.0f);
    for (const PinFacts& pin : read.pins) {
        if (pin.index > 0) json += ", ";
        json += "{\"index\": " + std::to_string(pin.index) + ", \"name\": ";
        AppendString(json, pin.name);
        json += ", \"direction\": ";
        json += pin.direction == DirectionOutput ? "\"out\"" : "\"in\"";
        json += ", \"kind\": \"";
        json += KindOf(pin, read.ranges);
        json += "\", \"default\": ";
        // The default is written as text for every kind of pin, numbers included; a pin without
        // one gets an empty string.
        AppendString(json, pin.default_text.value_or(""));
        if (pin.datatype == DatatypeEnum) {
            json += ", \"choices\": [";
            bool first = true;
            // A choice's position in this list is the value to pass to se_web_set_value: ValueWord
            // splits the same text to find the last valid choice.
            for (const std::string& choice : SplitChoices(pin.extra_text.value_or(""))) {
                if (!first) json += ", ";
                first = false;
                AppendString(json, choice);
            }
            json += "]";
        }
        if (pin.datatype == DatatypeFloat) {
            // A float pin without a range gets no "range" key, so a reader has to test for it.
            if (const auto range = read.ranges.find(pin.name); range != read.ranges.end()) {
                json += ", \"range\": {\"min\": ";
                AppendNumber(json, range->second.minimum);
                json += ", \"max\": ";
                AppendNumber(json, range->second.maximum);
                json += range->second.integer ? ", \"integer\": true}" : ", \"integer\": false}";
            }
        }
        json += ", \"flags\": " + std::to_string(pin.flags) + "}";
    }
    json += "]}";
    return json;
}

}  // namespace

}  // namespace se::web

using se::web::ClosingReports;
using se::web::Of;

extern "C" {

// The JSON is built at the first call and kept, so the pointer stays valid and later calls create
// no further module.
SE_WEB_EXPORT(se_web_describe) const char* se_web_describe(void) {
    SeWebStart();
    static const std::string json = se::web::Describe();
    return json.c_str();
}

// Returns null when the block capacity is below 1 or the module cannot be created. The static
// constructors run here, ahead of any call that takes the new instance.
SE_WEB_EXPORT(se_web_create) SeWebInstance* se_web_create(float sample_rate, int32_t block_capacity) {
    SeWebStart();
    return reinterpret_cast<SeWebInstance*>(se::web::Instance::Create(sample_rate, block_capacity));
}

// Null for a pin that is not audio or does not exist. The blocks are allocated once at open, so
// the address holds until se_web_close.
SE_WEB_EXPORT(se_web_samples) float* se_web_samples(SeWebInstance* instance, int32_t pin) {
    return instance != nullptr ? Of(instance)->Samples(pin) : nullptr;
}

SE_WEB_EXPORT(se_web_connect)
int32_t se_web_connect(SeWebInstance* instance, int32_t pin, int32_t connected, int32_t offset) {
    return instance != nullptr && Of(instance)->Connect(pin, connected != 0, offset) ? 1 : 0;
}

// Answers 0 for a pin that takes no number: an audio pin, an output or a text pin.
SE_WEB_EXPORT(se_web_set_value)
int32_t se_web_set_value(SeWebInstance* instance, int32_t pin, float value, int32_t offset) {
    return instance != nullptr && Of(instance)->SetValue(pin, value, offset) ? 1 : 0;
}

// Answers 0 for a text of 4096 bytes or more, and the pin then keeps its former text.
SE_WEB_EXPORT(se_web_set_text)
int32_t se_web_set_text(SeWebInstance* instance, int32_t pin, const char* text, int32_t offset) {
    return instance != nullptr && Of(instance)->SetText(pin, text, offset) ? 1 : 0;
}

SE_WEB_EXPORT(se_web_process) void se_web_process(SeWebInstance* instance, int32_t frames) {
    if (instance != nullptr) Of(instance)->Process(frames);
}

SE_WEB_EXPORT(se_web_save) int32_t se_web_save(SeWebInstance* instance) {
    return instance != nullptr && Of(instance)->Save() ? 1 : 0;
}

// A null instance asks for the reports left by closed instances; the text lives until the next
// report is taken from the same queue.
SE_WEB_EXPORT(se_web_take_report) int32_t se_web_take_report(SeWebInstance* instance, const char** text) {
    return instance != nullptr ? Of(instance)->TakeReport(text) : ClosingReports().Next(text);
}

SE_WEB_EXPORT(se_web_close) void se_web_close(SeWebInstance* instance) {
    if (instance == nullptr) return;
    se::web::Instance* closing = Of(instance);
    // Closed before the deletion, so that reports made during the close can still be moved out.
    // Each text points into the instance and is copied by Take before the next one replaces it.
    closing->Close();
    const char* text = nullptr;
    for (int32_t severity = closing->TakeReport(&text); severity >= 0; severity = closing->TakeReport(&text))
        ClosingReports().Take(severity, text);
    delete closing;
}

#if defined(SE_WEB_TEST_HOOKS)
// The instance's block calls so far (a test build's own export).
SE_WEB_EXPORT(se_web_test_block_calls) uint32_t se_web_test_block_calls(SeWebInstance* instance) {
    return instance != nullptr ? Of(instance)->BlockCalls() : 0;
}
#endif

// Gives the page room in the wasm's memory, for instance for a text to hand to se_web_set_text.
// Null when memory runs out; released with se_web_free.
SE_WEB_EXPORT(se_web_alloc) void* se_web_alloc(size_t size) {
    SeWebStart();
    return std::malloc(size);
}

SE_WEB_EXPORT(se_web_free) void se_web_free(void* pointer) { std::free(pointer); }

}  // extern "C"
