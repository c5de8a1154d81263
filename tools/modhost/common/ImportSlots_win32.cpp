/*
 * Walks the import table of a library already loaded into the process and swaps function pointers
 * in it. RedirectImports runs on VisitNamedImports, looks each visited name up in its table and
 * changes the slot through RedirectImportSlot; RestoreImportSlots writes back the values recorded
 * on the way.
 */
#include "ImportSlots.h"

#include <windows.h>

#include <cstring>

namespace modhost {

bool VisitNamedImports(
    const void* address_in_library,
    const std::function<void(const char* library, const char* function, void** slot)>& visit) {
    HMODULE library = nullptr;
    // The flags make the call take an address inside the library instead of a name and leave its
    // reference count alone, so there is no handle to free.
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(address_in_library), &library)) {
        return false;
    }
    auto* base = reinterpret_cast<BYTE*>(library);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return true;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (entry->OriginalFirstThunk == 0) continue;  // no names to find the slots by
        const auto* library_name = reinterpret_cast<const char*>(base + entry->Name);
        // Two parallel arrays: the first still holds the names, while the loader has filled the
        // second with function addresses, so both must advance together.
        auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            visit(library_name, reinterpret_cast<const char*>(by_name->Name),
                  reinterpret_cast<void**>(&slot->u1.Function));
        }
    }
    return true;
}

void RedirectImportSlot(void** slot, void* replacement) {
    DWORD protection = 0;
    // The page holding the slot may be read-only, so it is made writable for the one store and
    // then given back its old protection.
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    *slot = replacement;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

bool RedirectImports(const void* address_in_library, std::span<const ImportRedirect> redirects,
                     std::vector<RedirectedSlot>* changed) {
    return VisitNamedImports(address_in_library, [&](const char*, const char* function,
                                                     void** slot) {
        for (const ImportRedirect& redirect : redirects) {
            if (std::strcmp(redirect.function, function) != 0) continue;
            // A slot of the same name that leads elsewhere is left alone, since the replacement
            // has one original to call.
            if (*redirect.original != nullptr && *redirect.original != *slot) return;
            *redirect.original = *slot;
            // Recorded before the write, while the slot still holds the old address.
            if (changed != nullptr) changed->push_back({slot, *slot});
            RedirectImportSlot(slot, redirect.replacement);
            return;
        }
    });
}

void RestoreImportSlots(const std::vector<RedirectedSlot>& changed) {
    for (const RedirectedSlot& slot : changed) RedirectImportSlot(slot.slot, slot.previous);
}

}  // namespace modhost
