// The library's one export, `main`: one new instance per call.
#include <new>

#include "module/Module.h"

#if defined(_WIN32)
// Exported as "main" through Module.def.
#define SE_MODULE_ENTRY(name) name
#else
// C++ reserves the name `main` for programs; the asm label gives the symbol
// that name in the library without declaring a C++ function called main.
#define SE_MODULE_ENTRY(name) name __asm__("main")
#endif

extern "C" __attribute__((visibility("default"))) ModuleRecord* SE_CDECL
SE_MODULE_ENTRY(ModuleMain)(HostCallback host);

extern "C" ModuleRecord* SE_CDECL ModuleMain(HostCallback host) {
    Module* module = new (std::nothrow) Module(host);
    return module != nullptr ? module->Record() : nullptr;
}
