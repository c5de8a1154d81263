// The HostCallback that every hosted instance receives, and the map from a
// record to the HostedInstance that owns it. The callback finds its instance
// from the record pointer it is called with, so any number of instances, of
// one library or several, can share one host.
#pragma once

#include <cstdint>

#include "se_sdk/se_protocol.h"

#if defined(__i386__)
#define SEHOST_REALIGNS __attribute__((force_align_arg_pointer))
#else
#define SEHOST_REALIGNS
#endif

namespace sehost {

class HostedInstance;

struct CallbackRouter {
    // The HostCallback handed to `main`. On i686 it realigns its stack: a
    // module may call it with the stack off a 16-byte boundary.
    SEHOST_REALIGNS static intptr_t SE_CDECL Entry(ModuleRecord* record, int32_t code, int32_t index,
                                   int32_t value, void* ptr, float opt);

    // While `main` runs the record is not known yet; a request arriving then
    // belongs to the instance being created (on this thread).
    static void BeginCreation(HostedInstance* instance);
    static void EndCreation();

    static void Register(ModuleRecord* record, HostedInstance* instance);
    // Only while `record` is still listed for `instance`: once closed, its
    // record's memory may already hold another instance's record.
    static void Unregister(ModuleRecord* record, HostedInstance* instance);
};

}  // namespace sehost
