// The library's one export, `main`: one new instance per call.
#include <new>

#include "module/Module.h"

#if defined(_WIN32)
// Exported under the name "main" by Module.def.
#define SE_EXPORT_AS_MAIN
#else
// C++ reserves the name `main` for programs; the asm label gives the
// library's symbol that name without declaring a C++ function called main.
#define SE_EXPORT_AS_MAIN __asm__("main") __attribute__((visibility("default")))
#endif

extern "C" ModuleRecord* SE_CDECL ModuleMain(HostCallback host) SE_EXPORT_AS_MAIN;

extern "C" ModuleRecord* SE_CDECL ModuleMain(HostCallback host) {
    Module* module = new (std::nothrow) Module(host);
    return module != nullptr ? module->Record() : nullptr;
}
