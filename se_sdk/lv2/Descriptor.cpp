// The plug-in's entry points: lv2_descriptor, the library's one export, the
// descriptor's functions and the extension data, each a call on the
// instance's adapter. Nothing else casts an LV2_Handle back to it.
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>

#include <cstring>
#include <string>

#include "se_sdk/lv2/Adapter.h"

namespace se::lv2 {

namespace {

// The identity the plug-in's URI is made from: the unique identifier, or
// the name of a module that gives none.
std::string IdentityOf(ModuleRecord* record) {
    ModuleDescription description{};
    if (Request(record, RequestModuleDescription, 0, 0, &description) != 1) return "module";
    if (description.unique_id != nullptr) return description.unique_id;
    return description.name != nullptr ? description.name : "module";
}

}  // namespace

const std::string& ModulePluginUri() {
    static const std::string uri = [] {
        ModuleRecord* record = SeLv2ModuleMain(nullptr);
        if (record == nullptr) return PluginUri("module");
        std::string identity = IdentityOf(record);
        Request(record, RequestClose);
        return PluginUri(identity);
    }();
    return uri;
}

}  // namespace se::lv2

namespace {

using se::lv2::Adapter;

Adapter* Of(LV2_Handle handle) { return static_cast<Adapter*>(handle); }

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    return Adapter::Instantiate(rate, features);
}
void ConnectPort(LV2_Handle handle, uint32_t port, void* data) { Of(handle)->Connect(port, data); }
void Activate(LV2_Handle handle) { Of(handle)->Activate(); }
void Run(LV2_Handle handle, uint32_t frames) { Of(handle)->Run(frames); }
void Deactivate(LV2_Handle handle) { Of(handle)->Deactivate(); }
void Cleanup(LV2_Handle handle) { delete Of(handle); }

LV2_State_Status StateSave(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                           uint32_t, const LV2_Feature* const* features) {
    return Of(handle)->Save(store, state, features);
}
LV2_State_Status StateRestore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle state, uint32_t, const LV2_Feature* const* features) {
    return Of(handle)->Restore(retrieve, state, features);
}
uint32_t OptionsGet(LV2_Handle, LV2_Options_Option*) { return LV2_OPTIONS_ERR_UNKNOWN; }
uint32_t OptionsSet(LV2_Handle handle, const LV2_Options_Option* options) {
    return Of(handle)->SetOptions(options);
}

const void* ExtensionData(const char* uri) {
    static const LV2_State_Interface state{StateSave, StateRestore};
    static const LV2_Options_Interface options{OptionsGet, OptionsSet};
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &options;
    return nullptr;
}

}  // namespace

// LV2_SYMBOL_EXPORT is extern "C" with default visibility.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    if (index != 0) return nullptr;
    static const LV2_Descriptor descriptor{se::lv2::ModulePluginUri().c_str(),
                                           Instantiate, ConnectPort, Activate, Run,
                                           Deactivate,  Cleanup,     ExtensionData};
    return &descriptor;
}
