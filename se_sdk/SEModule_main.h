// The exported entry of a module library. A module's library defines it with
// one line, naming its class:
//
//     SE_MODULE_MAIN(MyModule)
//
// which defines the C function ModuleMain, exported as "main" (se_add_module
// in cmake/SeModule.cmake writes the export), answering the record of a new
// instance for each call, or null when no instance can be allocated.
#pragma once

#include <new>

#include "se_sdk/FloatingPointState.h"
#include "se_sdk/SEModule_base.h"

#if defined(_WIN32)
// Exported under the name "main" by the library's .def file.
#define SE_EXPORT_AS_MAIN
#else
// C++ reserves the name `main` for programs; the asm label gives the
// library's symbol that name without declaring a C++ function called main.
#define SE_EXPORT_AS_MAIN __asm__("main") __attribute__((visibility("default")))
#endif

namespace se {

// One new instance of `ModuleClass` for the host, or null; made in the
// kit's floating-point state, the host's given back on return.
template <class ModuleClass>
ModuleRecord* CreateModule(HostCallback host) {
    FloatingPointScope state;
    ModuleClass* module = new (std::nothrow) ModuleClass(host);
    return module != nullptr ? module->Record() : nullptr;
}

}  // namespace se

#define SE_MODULE_MAIN(ModuleClass)                                                   \
    extern "C" SE_HOST_ENTRY ModuleRecord* SE_CDECL ModuleMain(HostCallback host)       \
        SE_EXPORT_AS_MAIN;                                                            \
    extern "C" SE_HOST_ENTRY ModuleRecord* SE_CDECL ModuleMain(HostCallback host) {   \
        return ::se::CreateModule<ModuleClass>(host);                                 \
    }
