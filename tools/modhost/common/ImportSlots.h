// The import table of a loaded Windows library: modhost points some of its
// slots at functions of its own, to see or report what the module calls.
// Windows only.
#pragma once

#include <cstdint>
#include <functional>

namespace modhost {

// Calls `visit` with the library name, the function name and the slot of
// every function imported by name into the loaded library that holds
// `address_in_library`. Answers false when no loaded library holds it.
bool VisitNamedImports(
    const void* address_in_library,
    const std::function<void(const char* library, const char* function, void** slot)>& visit);

// Points an import slot at `replacement`.
void RedirectImportSlot(void** slot, void* replacement);

}  // namespace modhost
