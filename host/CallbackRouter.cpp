/*
 * Directs each module request to the instance that owns the calling record. During creation a
 * thread-local pointer names the instance, and its first request attaches the record; afterwards a
 * mutex-guarded map does the lookup. Requests from records that are not listed are kept apart and
 * answered 0.
 */
#include "host/CallbackRouter.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/CallConditions.h"
#include "host/HostedInstance.h"

namespace sehost {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<const ModuleRecord*, HostedInstance*> instances;
    std::vector<HostRequest> stray_requests;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

thread_local HostedInstance* t_instance_in_creation = nullptr;

}  // namespace

intptr_t SE_CDECL CallbackRouter::Entry(ModuleRecord* record, int32_t code, int32_t index,
                                        int32_t value, void* ptr, float opt) {
    CallbackScope state;
    // While `main` runs on this thread, its requests are the new instance's,
    // even when the record is still listed for an instance whose memory it
    // reuses, closed on another thread and not yet unregistered.
    if (HostedInstance* creating = t_instance_in_creation) {
        // Attach locks the registry through Register, so it must be called while this thread does
        // not hold that mutex, which is not recursive.
        if (creating->Record() != record) creating->Attach(record);
        return creating->Answer(record, code, index, value, ptr, opt);
    }
    HostedInstance* instance = nullptr;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        const auto found = registry.instances.find(record);
        if (found == registry.instances.end()) {
            registry.stray_requests.push_back(HostRequest{record, code, index, value,
                                                          reinterpret_cast<intptr_t>(ptr), opt, 0});
            return 0;
        }
        instance = found->second;
    }
    // The lock is released by now, so instances do not wait for each other's answers and Answer
    // may use the registry itself. The instance must stay alive until this returns.
    return instance->Answer(record, code, index, value, ptr, opt);
}

void CallbackRouter::BeginCreation(HostedInstance* instance) {
    t_instance_in_creation = instance;
}

void CallbackRouter::EndCreation() {
    t_instance_in_creation = nullptr;
}

void CallbackRouter::Register(ModuleRecord* record, HostedInstance* instance) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.instances[record] = instance;
}

void CallbackRouter::Unregister(ModuleRecord* record, HostedInstance* instance) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.instances.find(record);
    // If the address has been registered for a newer instance in the meantime, that entry stays.
    if (found != registry.instances.end() && found->second == instance) registry.instances.erase(found);
}

std::vector<HostRequest> StrayRequests() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.stray_requests;
}

}  // namespace sehost
