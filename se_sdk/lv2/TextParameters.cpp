// The text pins as LV2 parameters: their texts, kept by the adapter for the
// module to copy, set by a patch:Set on the atom input, and their file
// names made into the host's session folder once activated.
#include <lv2/atom/util.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "se_sdk/lv2/Adapter.h"

namespace se::lv2 {

void Adapter::MakeParameters() {
    const std::string uri = ModulePluginUri();
    for (const TextParameter& parameter : m_layout.parameters) {
        m_texts[static_cast<size_t>(parameter.pin)].reset(new char[kTextCapacity]());
        m_parameter_urids.push_back(
            m_map != nullptr ? m_map->map(m_map->handle, ParameterUri(uri, parameter.symbol).c_str()) : 0);
        SetText(parameter, parameter.default_text.c_str(), false);
    }
    m_restored.resize(m_layout.parameters.size());
}

bool Adapter::SetText(const TextParameter& parameter, const char* text, bool send) {
    // Once activated, a relative file name is made absolute, so that the
    // host is shown the file the module uses: in the host's session folder
    // where it offers one, else in the working directory, as the module
    // would make it.
    char* made = nullptr;
    std::string absolute;
    if (parameter.is_path && m_activated && text[0] != '\0' && text[0] != '/') {
        if (m_make_path != nullptr) made = m_make_path->path(m_make_path->handle, text);
        if (made != nullptr) {
            text = made;
        } else {
            std::error_code error;
            absolute = std::filesystem::absolute(text, error).string();
            if (!error) text = absolute.c_str();
        }
    }
    const size_t length = std::strlen(text);
    const bool fits = length < kTextCapacity;
    char* kept = m_texts[static_cast<size_t>(parameter.pin)].get();
    // A text that does not fit is refused, and said: cut, a file name would
    // name another file, and emptied, it would leave the module's data with
    // no file to be saved in. The pin keeps its text, and the module its file.
    if (!fits) {
        Report(ReportError, "the %s given is %zu bytes long, more than the %zu this plug-in keeps: "
               "refused, the %s stays %s", parameter.name.c_str(), length, kTextCapacity - 1,
               parameter.name.c_str(), kept);
        std::free(made);
        return false;
    }
    std::memcpy(kept, text, length + 1);
    std::free(made);
    m_notify_pending = true;
    if (send) Send(parameter.pin, StatusStatic, 0);
    return true;
}

void Adapter::Activate() {
    const ReportLog::NotRealTime activating(m_reports);
    if (m_activated) return;
    m_activated = true;
    for (size_t k = 0; k < m_layout.parameters.size(); ++k) {
        const TextParameter& parameter = m_layout.parameters[k];
        if (!parameter.is_path) continue;
        std::string text = m_texts[static_cast<size_t>(parameter.pin)].get();
        if (!m_restored[k].empty()) text = Adopted(k, text, m_make_path);
        SetText(parameter, text.c_str(), m_started);
    }
}

void Adapter::HandleMessage(const LV2_Atom* atom) {
    if (atom->type != m_urids.atom_object && atom->type != m_urids.atom_blank) return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (object->body.otype == m_urids.patch_get) {
        m_notify_pending = true;
        return;
    }
    if (object->body.otype != m_urids.patch_set) return;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, m_urids.patch_property, &property, m_urids.patch_value, &value, 0);
    if (property == nullptr || value == nullptr || property->type != m_urids.atom_urid) return;
    if (value->type != m_urids.atom_path && value->type != m_urids.atom_string) return;
    const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
    // A string atom ends with its zero; one without is refused.
    if (value->size == 0 || text[value->size - 1] != '\0') return;
    for (size_t k = 0; k < m_layout.parameters.size(); ++k) {
        if (m_parameter_urids[k] == key) SetText(m_layout.parameters[k], text, true);
    }
}

}  // namespace se::lv2
