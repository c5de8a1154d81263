// A small LV2 host on lilv for the adapter's tests: it loads one bundle,
// instantiates its plug-in with the features a test chooses, connects
// buffers by port symbol, sends patch:Set messages at given frames, and
// saves and restores state.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2test {

// The host's log:log. The test keeps it, so that what the plug-in logs as
// it is cleaned up is still there to look at.
struct Log {
    struct Entry {
        std::string type;  // "Error", "Warning", "Note", "Trace"
        std::string text;
        bool in_run;  // logged from within `run`, which the log forbids but for Trace
    };
    std::vector<Entry> entries;

    // The instance's part.
    LV2_Log_Log feature{};
    std::map<LV2_URID, std::string> types;
    bool in_run = false;
};

// The features a test offers; every one can be left out.
struct HostFeatures {
    bool map = true;           // urid:map (options and patch messages need it)
    int32_t nominal_block = 0;  // bufsz:nominalBlockLength, 0: not offered
    int32_t max_block = 0;      // bufsz:maxBlockLength, 0: not offered
    std::string session_dir;   // state:makePath into this folder, "": not offered
    Log* log = nullptr;        // log:log, null: not offered
};

class UridMap {
public:
    UridMap();
    LV2_URID Map(const char* uri);
    const char* Unmap(LV2_URID urid) const;
    LV2_URID_Map* Feature() { return &m_feature; }
    LV2_URID_Unmap* UnmapFeature() { return &m_unmap; }

private:
    static LV2_URID MapEntry(LV2_URID_Map_Handle handle, const char* uri);
    static const char* UnmapEntry(LV2_URID_Unmap_Handle handle, LV2_URID urid);
    std::map<std::string, LV2_URID, std::less<>> m_ids;  // found without a copy of the URI
    std::vector<std::string> m_uris;
    LV2_URID_Map m_feature;
    LV2_URID_Unmap m_unmap;
};

// The lilv world with one bundle loaded and its one plug-in.
class Bundle {
public:
    explicit Bundle(const std::string& bundle_dir);
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    const LilvPlugin* Plugin() const { return m_plugin; }
    LilvWorld* World() const { return m_world; }
    std::string Uri() const;

private:
    LilvWorld* m_world;
    const LilvPlugin* m_plugin = nullptr;
};

class Instance {
public:
    Instance(const Bundle& bundle, double rate, const HostFeatures& features);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool Valid() const { return m_instance != nullptr; }
    uint32_t Port(const std::string& symbol) const;  // aborts the test for an unknown symbol
    // Audio, control and atom ports: connected to the caller's memory, or null.
    void Connect(const std::string& symbol, void* buffer);
    // Control ports get their own value, connected by the first Set.
    void SetControl(const std::string& symbol, float value);
    // A patch:Set of the text parameter `symbol` at `frame` of the next run.
    void SetText(const std::string& parameter_symbol, uint32_t frame, const std::string& text);
    // The same with the string atom's body exactly `body`: its zero, if
    // any, is among its bytes.
    void SetTextBody(const std::string& parameter_symbol, uint32_t frame, const std::string& body);
    void Run(uint32_t frames);
    // The value of the last patch:Set the plug-in sent on its notify port.
    const std::string& Notified() const { return m_notified; }
    // The notify port's buffer as the last run left it: before each run the
    // host gives it no type and its whole capacity as size.
    const LV2_Atom_Sequence& NotifyBuffer() const {
        return *reinterpret_cast<const LV2_Atom_Sequence*>(m_atom_out.data());
    }
    LV2_URID Map(const char* uri) { return m_map.Map(uri); }

    // The nominal block length through the plug-in's options interface;
    // false when it has none.
    bool SetNominalBlockLength(int32_t frames);

    // A snapshot of the plug-in's state, and its restore into this instance.
    LilvState* Save(const std::string& dir);
    void Restore(const LilvState* state);
    // The state saved into the folder `dir` as jalv saves it: files the
    // plug-in made with state:makePath (features.session_dir) copied into
    // it, the state in dir/state.ttl. Restored from there into this
    // instance as jalv -l does; false when there is none.
    bool SaveToFolder(const std::string& dir);
    bool RestoreFromFolder(const std::string& dir);

private:
    const Bundle& m_bundle;
    UridMap m_map;
    LilvInstance* m_instance = nullptr;
    std::map<std::string, uint32_t> m_ports;
    std::map<std::string, std::unique_ptr<float>> m_controls;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> m_pending;  // frame, patch:Set object
    std::vector<uint64_t> m_atom_in;   // 8-byte aligned sequence buffers
    std::vector<uint64_t> m_atom_out;
    bool m_atom_in_connected = false;
    bool m_atom_out_connected = false;
    std::string m_notified;
    std::string m_session_dir;
    Log* m_log = nullptr;
    std::vector<int32_t> m_option_values;
    std::vector<LV2_Options_Option> m_options;
    LV2_State_Make_Path m_make_path{};
    std::vector<LV2_Feature> m_feature_records;
    std::vector<const LV2_Feature*> m_features;
};

}  // namespace lv2test
