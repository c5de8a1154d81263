// The library's one export, `main`: one new queue module per call.
#include "module/Module.h"
#include "se_sdk/SEModule_main.h"

SE_MODULE_MAIN(Module)
