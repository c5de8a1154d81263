// The import table of a loaded Windows library: modhost points some of its
// slots at functions of its own, to see or report what the module calls.
// Windows only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace modhost {

// Calls `visit` with the library name, the function name and the slot of
// every function imported by name into the loaded library that holds
// `address_in_library`. Answers false when no loaded library holds it.
bool VisitNamedImports(
    const void* address_in_library,
    const std::function<void(const char* library, const char* function, void** slot)>& visit);

// Points an import slot at `replacement`.
void RedirectImportSlot(void** slot, void* replacement);

// One row of a table of redirects: the slots of the function named
// `function` lead to `replacement`, which calls `*original`.
struct ImportRedirect {
    const char* function;
    void* replacement;
    void** original;  // null until the first slot of the name is found
};

// An import slot that RedirectImports changed, and what it held before.
struct RedirectedSlot {
    void** slot;
    void* previous;
};

// Points every slot of the library holding `address_in_library` that imports
// a function of `redirects` at its replacement, and stores in `*original`
// what the first slot of the name led to. A name imported from two
// libraries keeps the first: only slots leading to that same function are
// redirected. Answers false when no loaded library holds the address; the
// slots it changed are added to `changed`, for RestoreImportSlots.
bool RedirectImports(const void* address_in_library, std::span<const ImportRedirect> redirects,
                     std::vector<RedirectedSlot>* changed = nullptr);

// Gives each slot back what it held.
void RestoreImportSlots(const std::vector<RedirectedSlot>& changed);

}  // namespace modhost
