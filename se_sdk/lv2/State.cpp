// state:interface: the module's data written (RequestSaveData), then the
// text parameters saved as atom:Path (mapped to the host's abstract paths
// where it offers state:mapPath) or atom:String; restored as pin changes
// once the module has started, a file of a saved session's folder first
// copied into one of the host's state:makePath.
//
// Why no save loses the queue: the module writes its file before the path
// is handed to the host, which copies that file, so the saved state holds
// the queue of that moment; a failed write leaves the file as it was and
// the save reports the failure. Restored, the module reads a copy of the
// saved file and from then on writes only the copy, so nothing after the
// save (steps, a close) reaches the saved folder; where no copy can be
// made it works on the saved file itself, and a later close updates it
// rather than losing it.
#include <lv2/state/state.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

// The name of `file` inside the saved state's own folder, or "" when it
// lies elsewhere. The folder is where the host's state:mapPath resolves
// relative paths, its absolute path of "." (lilv's, as Ardour and jalv use
// it); compared by the names alone, since a host may keep the saved file
// as a link to a copy elsewhere.
std::string InSavedFolder(const LV2_State_Map_Path* map_path, const LV2_State_Free_Path* free_path,
                          const std::string& file) {
    namespace fs = std::filesystem;
    if (map_path == nullptr) return "";
    char* folder_text = map_path->absolute_path(map_path->handle, ".");
    if (folder_text == nullptr) return "";
    const fs::path folder = fs::path(folder_text).lexically_normal();
    FreePath(free_path, folder_text);
    if (!folder.is_absolute()) return "";  // the host has no folder
    const fs::path inside = fs::path(file).lexically_normal().lexically_relative(folder);
    if (inside.empty() || *inside.begin() == ".." || inside == ".") return "";
    return inside.string();
}

}  // namespace

LV2_State_Status Adapter::Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                               const LV2_Feature* const* features) {
    if (m_map == nullptr) return LV2_STATE_ERR_NO_FEATURE;
    const auto* map_path = static_cast<const LV2_State_Map_Path*>(FeatureData(features, LV2_STATE__mapPath));
    const auto* free_path = static_cast<const LV2_State_Free_Path*>(FeatureData(features, LV2_STATE__freePath));
    // Between two runs: a run in progress ends first. The save may come
    // while the audio thread runs the instance, so the reports' log, which
    // a run writes too, is touched only inside the gate.
    m_gate.BeginSave();
    bool written = false;
    std::vector<std::string> texts;
    {
        const ReportLog::NotRealTime saving(m_reports);
        // A File Name change still queued (restored, not run since) names a
        // file that already holds what the module loads next: nothing to write.
        written = Request(m_record, RequestIsIdle) == 0 || Request(m_record, RequestSaveData) == 1;
        for (const TextParameter& parameter : m_layout.parameters)
            texts.emplace_back(m_texts[static_cast<size_t>(parameter.pin)].get());
    }
    m_gate.EndSave();

    for (size_t k = 0; k < m_layout.parameters.size(); ++k) {
        const TextParameter& parameter = m_layout.parameters[k];
        const char* text = texts[k].c_str();
        char* mapped = parameter.is_path && map_path != nullptr
                           ? map_path->abstract_path(map_path->handle, text)
                           : nullptr;
        const char* value = mapped != nullptr ? mapped : text;
        store(handle, m_parameter_urids[k], value, std::strlen(value) + 1,
              parameter.is_path ? m_urids.atom_path : m_urids.atom_string,
              LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        FreePath(free_path, mapped);
    }
    // The names are stored all the same: the file holds the last queue
    // written, and the host may tell the user.
    return written ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

LV2_State_Status Adapter::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                  const LV2_Feature* const* features) {
    const ReportLog::NotRealTime restoring(m_reports);
    if (m_map == nullptr) return LV2_STATE_ERR_NO_FEATURE;
    const auto* map_path = static_cast<const LV2_State_Map_Path*>(FeatureData(features, LV2_STATE__mapPath));
    const auto* free_path = static_cast<const LV2_State_Free_Path*>(FeatureData(features, LV2_STATE__freePath));
    const auto* restore_path = static_cast<const LV2_State_Make_Path*>(FeatureData(features, LV2_STATE__makePath));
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
        std::string text = absolute != nullptr ? absolute : value;
        FreePath(free_path, absolute);
        m_restored[k] = parameter.is_path ? InSavedFolder(map_path, free_path, text) : std::string();
        // The host's state:makePath of the restore (jalv gives it only
        // there), else that of instantiate once activated (Activate).
        if (!m_restored[k].empty() && restore_path != nullptr) text = Adopted(k, text, restore_path);
        if (!m_restored[k].empty() && m_activated) text = Adopted(k, text, m_make_path);
        // Before the first run the start sends every text anyway.
        SetText(parameter, text.c_str(), m_started);
    }
    return LV2_STATE_SUCCESS;
}

std::string Adapter::Adopted(size_t parameter, const std::string& saved, const LV2_State_Make_Path* make_path) {
    namespace fs = std::filesystem;
    std::string stored;
    stored.swap(m_restored[parameter]);
    char* made = make_path != nullptr ? make_path->path(make_path->handle, stored.c_str()) : nullptr;
    if (made == nullptr) return saved;  // no file of the host's: the saved one
    const std::string copy = made;
    std::free(made);
    std::error_code error;
    if (fs::equivalent(saved, copy, error)) return saved;
    error.clear();
    if (fs::exists(saved, error)) {
        fs::copy_file(saved, copy, fs::copy_options::overwrite_existing, error);
    } else if (!error) {
        // Saved without a data file: the copy has none either, so that an
        // older file of that name is not loaded.
        fs::remove(copy, error);
    }
    return error ? saved : copy;
}

}  // namespace se::lv2
