// The host's copy of what a module says about itself: its module description
// and one row per pin description, read once when an instance is created.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sehost {

struct ModuleInfo {
    bool described = false;                // RequestModuleDescription answered 1
    std::optional<std::string> name;       // null address -> nullopt, eg: "ZR Rukel"
    std::optional<std::string> unique_id;  // eg: "vextrom ZRRukel"
    std::optional<std::string> about;      // the about text, line feeds included
};

// One pin description, read into a record that was zero-filled first (as the
// kit does for itself), so fields the module leaves alone read as 0 or null.
struct PinInfo {
    int32_t index = 0;
    void* variable = nullptr;    // the instance's variable for this pin, or null
    int32_t direction = 0;       // PinDirection
    int32_t datatype = 0;        // PinDatatype
    std::optional<std::string> name;
    std::optional<std::string> default_text;  // nullopt when the address is null
    std::optional<std::string> extra_text;
    int32_t flags = 0;
    int32_t last_word = 0;
};

}  // namespace sehost
