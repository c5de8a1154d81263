// state:interface: the text parameters saved as atom:Path (mapped to the
// host's abstract paths where it offers state:mapPath) or atom:String, and
// restored as pin changes once the module has started.
#include <lv2/state/state.h>

#include <cstdlib>
#include <cstring>

#include "se_sdk/lv2/Adapter.h"

namespace se::lv2 {

namespace {

// A path the host's state:mapPath made, given back as the host asks.
void FreePath(const LV2_State_Free_Path* free_path, char* path) {
    if (path == nullptr) return;
    if (free_path != nullptr) {
        free_path->free_path(free_path->handle, path);
    } else {
        std::free(path);
    }
}

}  // namespace

LV2_State_Status Adapter::Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                               const LV2_Feature* const* features) {
    const ReportLog::NotRealTime saving(m_reports);
    if (m_map == nullptr) return LV2_STATE_ERR_NO_FEATURE;
    const auto* map_path = static_cast<const LV2_State_Map_Path*>(FeatureData(features, LV2_STATE__mapPath));
    const auto* free_path = static_cast<const LV2_State_Free_Path*>(FeatureData(features, LV2_STATE__freePath));
    for (size_t k = 0; k < m_layout.parameters.size(); ++k) {
        const TextParameter& parameter = m_layout.parameters[k];
        const char* text = m_texts[static_cast<size_t>(parameter.pin)].get();
        char* mapped = parameter.is_path && map_path != nullptr
                           ? map_path->abstract_path(map_path->handle, text)
                           : nullptr;
        const char* value = mapped != nullptr ? mapped : text;
        store(handle, m_parameter_urids[k], value, std::strlen(value) + 1,
              parameter.is_path ? m_urids.atom_path : m_urids.atom_string,
              LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        FreePath(free_path, mapped);
    }
    return LV2_STATE_SUCCESS;
}

LV2_State_Status Adapter::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                  const LV2_Feature* const* features) {
    const ReportLog::NotRealTime restoring(m_reports);
    if (m_map == nullptr) return LV2_STATE_ERR_NO_FEATURE;
    const auto* map_path = static_cast<const LV2_State_Map_Path*>(FeatureData(features, LV2_STATE__mapPath));
    const auto* free_path = static_cast<const LV2_State_Free_Path*>(FeatureData(features, LV2_STATE__freePath));
    for (size_t k = 0; k < m_layout.parameters.size(); ++k) {
        const TextParameter& parameter = m_layout.parameters[k];
        size_t size = 0;
        uint32_t type = 0;
        uint32_t flags = 0;
        const auto* value = static_cast<const char*>(retrieve(handle, m_parameter_urids[k], &size, &type, &flags));
        if (value == nullptr || size == 0 || value[size - 1] != '\0') continue;
        if (type != m_urids.atom_path && type != m_urids.atom_string) continue;
        char* absolute = parameter.is_path && map_path != nullptr
                             ? map_path->absolute_path(map_path->handle, value)
                             : nullptr;
        // Before the first run the start sends every text anyway.
        SetText(parameter, absolute != nullptr ? absolute : value, m_started);
        FreePath(free_path, absolute);
    }
    return LV2_STATE_SUCCESS;
}

}  // namespace se::lv2
