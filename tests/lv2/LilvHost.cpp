/*
 * Runs an LV2 plugin inside a test through lilv: a bundle is loaded, its plugin instantiated with
 * chosen host features, and its ports are then driven by symbol. Texts wait in a queue until the
 * next run, which writes them as patch:Set events into the atom input and afterwards reads the
 * last text the plugin sent back. One URID map serves the features, the events and the saved
 * state, so ids agree between them. State can be kept in memory or written to a folder and loaded
 * again.
 */
#include "LilvHost.h"

#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace lv2test {

namespace {

// Counted in uint64_t words, so that the buffers have the 8-byte alignment that atoms need: 4096 *
// 8 = 32768 bytes.
constexpr size_t kAtomBufferWords = 4096;  // 32 KiB

// The result comes from strdup because the caller of makePath owns the path and frees it. The
// handle is the instance's session folder: "/tmp/s" and "a.txt" give "/tmp/s/a.txt".
char* MakePath(LV2_State_Make_Path_Handle handle, const char* path) {
    const std::string full = *static_cast<const std::string*>(handle) + "/" + path;
    return strdup(full.c_str());
}

}  // namespace

UridMap::UridMap() : m_feature{this, &UridMap::MapEntry}, m_unmap{this, &UridMap::UnmapEntry} {}

// Ids are positions in m_uris plus one: the first URI gets 1, the second 2, and a URI seen before
// keeps its id. 0 is never given out, as LV2 reserves it for "no URID".
LV2_URID UridMap::Map(const char* uri) {
    const auto found = m_ids.find(std::string_view(uri));
    if (found != m_ids.end()) return found->second;
    m_uris.emplace_back(uri);
    const auto id = static_cast<LV2_URID>(m_uris.size());
    m_ids.emplace(uri, id);
    return id;
}

// Undoes Map's plus one; 0 and ids not yet given out yield null.
const char* UridMap::Unmap(LV2_URID urid) const {
    return urid >= 1 && urid <= m_uris.size() ? m_uris[urid - 1].c_str() : nullptr;
}

LV2_URID UridMap::MapEntry(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<UridMap*>(handle)->Map(uri);
}

const char* UridMap::UnmapEntry(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    return static_cast<const UridMap*>(handle)->Unmap(urid);
}

// lilv takes a bundle as a directory URI, which has to end in a slash, so one is added where the
// caller left it out. If the world lists several plugins, the last one is kept.
Bundle::Bundle(const std::string& bundle_dir) : m_world(lilv_world_new()) {
    std::string uri = "file://" + bundle_dir;
    if (uri.back() != '/') uri += '/';
    LilvNode* bundle = lilv_new_uri(m_world, uri.c_str());
    lilv_world_load_bundle(m_world, bundle);
    lilv_node_free(bundle);
    const LilvPlugins* plugins = lilv_world_get_all_plugins(m_world);
    LILV_FOREACH (plugins, it, plugins) m_plugin = lilv_plugins_get(plugins, it);
}

Bundle::~Bundle() { lilv_world_free(m_world); }

std::string Bundle::Uri() const {
    return m_plugin != nullptr ? lilv_node_as_uri(lilv_plugin_get_uri(m_plugin)) : "";
}

namespace {

// Formats in two passes: the first only measures, on a copy, because a va_list cannot be read
// twice. "x=%d" with 12 measures 4, gets a buffer of 5 for the terminator and is cut back to 4. A
// negative length from a formatting error is recorded as an empty text. A type that the
// constructor did not register is logged as "?".
int LogV(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list arguments) {
    auto* log = static_cast<Log*>(handle);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(std::max(length, 0)));
    const auto found = log->types.find(type);
    log->entries.push_back({found != log->types.end() ? found->second : "?", text, log->in_run});
    return length;
}

int LogF(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = LogV(handle, type, format, arguments);
    va_end(arguments);
    return length;
}

}  // namespace

// The order matters: feature data is filled in first, then the pointer list is built, then the
// plugin is instantiated, its ports are connected to null and it is activated. When the bundle has
// no plugin or instantiation fails, it returns early with no ports known.
Instance::Instance(const Bundle& bundle, double rate, const HostFeatures& features)
    : m_bundle(bundle),
      m_atom_in(kAtomBufferWords),
      m_atom_out(kAtomBufferWords),
      m_session_dir(features.session_dir),
      m_log(features.log) {
    if (bundle.Plugin() == nullptr) return;
    m_feature_records.reserve(5);
    if (m_log != nullptr) {
        // Mapped up front so that LogV can turn a type's id back into its short name. This uses
        // the map even when the plugin itself is not offered urid:map.
        for (const char* type : {"Error", "Warning", "Note", "Trace"})
            m_log->types[m_map.Map((std::string(LV2_LOG_PREFIX) + type).c_str())] = type;
        m_log->feature = LV2_Log_Log{m_log, &LogF, &LogV};
        m_feature_records.push_back(LV2_Feature{LV2_LOG__log, &m_log->feature});
    }
    if (features.map) {
        m_feature_records.push_back(LV2_Feature{LV2_URID__map, m_map.Feature()});
        // Stored in a member because the options hold pointers to these values, not copies. A
        // length of 0 or less leaves its option out.
        m_option_values = {features.nominal_block, features.max_block};
        std::vector<LV2_Options_Option>& options = m_options;
        const LV2_URID int_type = m_map.Map(LV2_ATOM__Int);
        if (features.nominal_block > 0)
            options.push_back({LV2_OPTIONS_INSTANCE, 0, m_map.Map(LV2_BUF_SIZE__nominalBlockLength),
                               sizeof(int32_t), int_type, &m_option_values[0]});
        if (features.max_block > 0)
            options.push_back({LV2_OPTIONS_INSTANCE, 0, m_map.Map(LV2_BUF_SIZE__maxBlockLength),
                               sizeof(int32_t), int_type, &m_option_values[1]});
        // The all-zero entry ends the list. data() is taken only after it, since a push_back can
        // move the array.
        options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        m_feature_records.push_back(LV2_Feature{LV2_OPTIONS__options, options.data()});
    }
    if (!m_session_dir.empty()) {
        m_make_path = LV2_State_Make_Path{&m_session_dir, &MakePath};
        m_feature_records.push_back(LV2_Feature{LV2_STATE__makePath, &m_make_path});
    }
    // Pointers to the records are collected only once the last record is in place, as growth would
    // move them. The closing null ends the list for LV2, and the same list is passed again when
    // state is saved or restored.
    for (const LV2_Feature& feature : m_feature_records) m_features.push_back(&feature);
    m_features.push_back(nullptr);
    m_instance = lilv_plugin_instantiate(bundle.Plugin(), rate, m_features.data());
    if (m_instance == nullptr) return;
    const uint32_t ports = lilv_plugin_get_num_ports(bundle.Plugin());
    for (uint32_t index = 0; index < ports; ++index) {
        const LilvPort* port = lilv_plugin_get_port_by_index(bundle.Plugin(), index);
        m_ports[lilv_node_as_string(lilv_port_get_symbol(bundle.Plugin(), port))] = index;
        // A port stays at null until a test connects it, through Connect, SetControl or, for the
        // atom ports, Run.
        lilv_instance_connect_port(m_instance, index, nullptr);
    }
    lilv_instance_activate(m_instance);
}

// Runs before the members are destroyed, so the map, options and paths the plugin was given still
// exist while it shuts down.
Instance::~Instance() {
    if (m_instance == nullptr) return;
    lilv_instance_deactivate(m_instance);
    lilv_instance_free(m_instance);
}

// An unknown symbol records a test failure and ends the whole process, as there is no index that
// could be returned. This also happens for every symbol after a failed instantiation.
uint32_t Instance::Port(const std::string& symbol) const {
    const auto found = m_ports.find(symbol);
    if (found == m_ports.end()) {
        ADD_FAILURE() << "no port " << symbol;
        std::abort();
    }
    return found->second;
}

void Instance::Connect(const std::string& symbol, void* buffer) {
    const uint32_t port = Port(symbol);
    lilv_instance_connect_port(m_instance, port, buffer);
}

void Instance::SetControl(const std::string& symbol, float value) {
    // Each value has its own allocation, so the address given to the plugin holds while m_controls
    // grows. The port is connected on the first call; later calls just write the new value.
    auto& control = m_controls[symbol];
    if (!control) {
        control = std::make_unique<float>();
        Connect(symbol, control.get());
    }
    *control = value;
}

// The terminator is part of the atom's body: "ab" is sent as 3 bytes. SetTextBody sends exactly
// the bytes it is given, so a test can also pass a body without one.
void Instance::SetText(const std::string& parameter_symbol, uint32_t frame, const std::string& text) {
    SetTextBody(parameter_symbol, frame, text + '\0');
}

void Instance::SetTextBody(const std::string& parameter_symbol, uint32_t frame, const std::string& body) {
    // Room for headers and padding: the object takes 56 bytes besides the text, which is padded to
    // a multiple of 8, and 64 + 64 are reserved. A 3-byte body makes 56 + 8 = 64 bytes in all.
    std::vector<uint8_t> buffer(sizeof(LV2_Atom) * 8 + body.size() + 64);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, m_map.Feature());
    lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object(&forge, &object, 0, m_map.Map(LV2_PATCH__Set));
    lv2_atom_forge_key(&forge, m_map.Map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, m_map.Map((m_bundle.Uri() + "#" + parameter_symbol).c_str()));
    lv2_atom_forge_key(&forge, m_map.Map(LV2_PATCH__value));
    lv2_atom_forge_atom(&forge, static_cast<uint32_t>(body.size()), m_map.Map(LV2_ATOM__Path));
    lv2_atom_forge_write(&forge, body.data(), static_cast<uint32_t>(body.size()));
    lv2_atom_forge_pop(&forge, &object);
    // An atom's size leaves out its own 8-byte header, so that is added back; the unused tail is
    // cut off.
    buffer.resize(sizeof(LV2_Atom) + reinterpret_cast<LV2_Atom*>(buffer.data())->size);
    // Run writes the queue in this order without sorting. Events in an LV2 sequence run forward in
    // time, so texts for one run are to be set in ascending frame order.
    m_pending.emplace_back(frame, std::move(buffer));
}

void Instance::Run(uint32_t frames) {
    // The input stays unconnected until the first text, so a test that sends none runs the plugin
    // with a null control port.
    if (!m_pending.empty() && !m_atom_in_connected) {
        Connect("control", m_atom_in.data());
        m_atom_in_connected = true;
    }
    if (m_ports.count("notify") != 0 && !m_atom_out_connected) {
        Connect("notify", m_atom_out.data());
        m_atom_out_connected = true;
    }
    // Once connected, the sequence is rebuilt for every run, even with nothing queued; otherwise
    // the plugin would read the previous run's events again.
    if (m_atom_in_connected) {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, m_map.Feature());
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(m_atom_in.data()),
                                  m_atom_in.size() * sizeof(uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (const auto& [frame, object] : m_pending) {
            lv2_atom_forge_frame_time(&forge, frame);
            lv2_atom_forge_write(&forge, object.data(), static_cast<uint32_t>(object.size()));
        }
        lv2_atom_forge_pop(&forge, &sequence);
        m_pending.clear();
    }
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(m_atom_out.data());
    if (m_atom_out_connected) {
        // Before the run, the size tells the plugin how much room it has: 32768 - 8 = 32760 bytes.
        // Type 0 matches no mapped URI, so a plugin that writes nothing is recognised below and
        // its buffer is not walked.
        out->atom.type = 0;
        out->atom.size = static_cast<uint32_t>(m_atom_out.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
    }
    // Marks the messages logged during run itself, which LogV stores with each entry.
    if (m_log != nullptr) m_log->in_run = true;
    lilv_instance_run(m_instance, frames);
    if (m_log != nullptr) m_log->in_run = false;
    if (!m_atom_out_connected || out->atom.type != m_map.Map(LV2_ATOM__Sequence)) return;
    LV2_ATOM_SEQUENCE_FOREACH(out, event) {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (event->body.type != m_map.Map(LV2_ATOM__Object) || object->body.otype != m_map.Map(LV2_PATCH__Set))
            continue;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, m_map.Map(LV2_PATCH__value), &value, 0);
        // Later events overwrite earlier ones, so the last value of the run remains. A run without
        // any keeps the text of an earlier run.
        if (value != nullptr) m_notified = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
    }
}

// False both when the plugin has no options interface and when it refuses the value. The option
// points at the parameter, which lives only for this call.
bool Instance::SetNominalBlockLength(int32_t frames) {
    const auto* options = static_cast<const LV2_Options_Interface*>(
        lilv_instance_get_extension_data(m_instance, LV2_OPTIONS__interface));
    if (options == nullptr) return false;
    const LV2_Options_Option option[] = {
        {LV2_OPTIONS_INSTANCE, 0, m_map.Map(LV2_BUF_SIZE__nominalBlockLength), sizeof frames,
         m_map.Map(LV2_ATOM__Int), &frames},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    return options->set(lilv_instance_get_handle(m_instance), option) == LV2_OPTIONS_SUCCESS;
}

// Returning null for every port value leaves the control ports out, so the state holds what the
// plugin itself stores. The caller owns the result and frees it with lilv_state_free.
LilvState* Instance::Save(const std::string& dir) {
    auto no_port_values = [](const char*, void*, uint32_t* size, uint32_t* type) -> const void* {
        *size = 0;
        *type = 0;
        return nullptr;
    };
    return lilv_state_new_from_instance(m_bundle.Plugin(), m_instance, m_map.Feature(), nullptr,
                                        nullptr, nullptr, dir.c_str(), no_port_values,
                                        nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                        m_features.data());
}

// Port values found in the state are dropped, so controls keep what SetControl gave them.
void Instance::Restore(const LilvState* state) {
    auto ignore_port_value = [](const char*, void*, const void*, uint32_t, uint32_t) {};
    lilv_state_restore(state, m_instance, ignore_port_value, nullptr, 0, m_features.data());
}

bool Instance::SaveToFolder(const std::string& dir) {
    auto no_port_values = [](const char*, void*, uint32_t* size, uint32_t* type) -> const void* {
        *size = 0;
        *type = 0;
        return nullptr;
    };
    // The session folder, if there is one, is named as the place where the plugin's own files are;
    // copies, links and the saved state go to dir.
    LilvState* state = lilv_state_new_from_instance(
        m_bundle.Plugin(), m_instance, m_map.Feature(), m_session_dir.empty() ? nullptr : m_session_dir.c_str(),
        dir.c_str(), dir.c_str(), dir.c_str(), no_port_values, nullptr,
        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, m_features.data());
    if (state == nullptr) return false;
    const int status = lilv_state_save(m_bundle.World(), m_map.Feature(), m_map.UnmapFeature(), state,
                                       nullptr, dir.c_str(), "state.ttl");
    lilv_state_free(state);
    return status == 0;
}

// False means that state.ttl could not be loaded. True says only that it was handed to the plugin,
// since Restore reports no result.
bool Instance::RestoreFromFolder(const std::string& dir) {
    LilvState* state = lilv_state_new_from_file(m_bundle.World(), m_map.Feature(), nullptr,
                                                (dir + "/state.ttl").c_str());
    if (state == nullptr) return false;
    Restore(state);
    lilv_state_free(state);
    return true;
}

}  // namespace lv2test
