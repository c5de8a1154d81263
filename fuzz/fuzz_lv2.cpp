// Fuzz target: the LV2 adapter, through the queue's LV2 plug-in library as
// an LV2 host loads it (the library is linked, its one export called). The
// input is decoded into what a host may do: instantiate with any choice of
// the optional features and block lengths, connect and disconnect ports (an
// input given the output's buffer, in place, among them), write any float
// into the control ports, send atom events (patch:Set of any parameter with
// any text, terminated or not, near the adapter's capacity too; patch:Get;
// objects of other kinds), run for any length up to the maximum block,
// change the block length through the options interface, save the state
// and restore it into the same or a new instance. The sanitizers check
// memory, leaks and undefined behaviour; the host checks that the notify
// output stays a well-formed sequence within its buffer.
//
// File names are kept inside a scratch folder of the fuzz run: a name is one
// of a few fixed ones or made of letters, digits and dots without a slash.
//
// Input: four header bytes (features, block lengths, sample rate), then
// operations of one byte each followed by their arguments.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <stdlib.h>

#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzHost.h"
#include "module/Module.h"
#include "se_sdk/SEModule_main.h"
#include "se_sdk/lv2/PortLayout.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

using fuzz::ByteStream;
using se::lv2::Layout;
using se::lv2::PortKind;

// Every port buffer holds this many frames; runs are at most this long.
constexpr uint32_t kMaxFrames = 4096;
constexpr size_t kAtomBytes = 16384;
// The adapter keeps this many bytes of a text, its zero included.
constexpr size_t kTextCapacity = 4096;
constexpr int kMaxOperations = 400;

std::filesystem::path g_scratch;

// ---- The host's features ----

struct UridMap {
    std::vector<std::string> uris;
    static LV2_URID Map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<UridMap*>(handle);
        for (size_t k = 0; k < self->uris.size(); ++k) {
            if (self->uris[k] == uri) return static_cast<LV2_URID>(k + 1);
        }
        self->uris.emplace_back(uri);
        return static_cast<LV2_URID>(self->uris.size());
    }
};
UridMap g_uris;
LV2_URID_Map g_map{&g_uris, UridMap::Map};
LV2_URID Urid(const char* uri) { return UridMap::Map(&g_uris, uri); }

int LogPrint(LV2_Log_Handle, LV2_URID, const char* format, va_list arguments) {
    char line[1024];
    return std::vsnprintf(line, sizeof line, format, arguments);
}
int LogPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = LogPrint(handle, type, format, arguments);
    va_end(arguments);
    return written;
}
LV2_Log_Log g_log{nullptr, LogPrintf, LogPrint};

char* Duplicate(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// state:makePath makes names inside the scratch folder's "made" folder.
char* MakePath(LV2_State_Make_Path_Handle, const char* path) {
    const std::filesystem::path made = g_scratch / "made" / path;
    std::error_code error;
    std::filesystem::create_directories(made.parent_path(), error);
    return Duplicate(made.string());
}
LV2_State_Make_Path g_make_path{nullptr, MakePath};

// state:mapPath: paths inside the scratch folder are kept relative to it.
char* AbstractPath(LV2_State_Map_Path_Handle, const char* path) {
    const std::string prefix = g_scratch.string() + "/";
    const std::string text = path;
    return Duplicate(text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text);
}
char* AbsolutePath(LV2_State_Map_Path_Handle, const char* path) {
    return Duplicate(path[0] == '/' ? std::string(path) : (g_scratch / path).string());
}
LV2_State_Map_Path g_map_path{nullptr, AbstractPath, AbsolutePath};
void FreePath(LV2_State_Free_Path_Handle, char* path) { std::free(path); }
LV2_State_Free_Path g_free_path{nullptr, FreePath};

// ---- The saved state ----

struct Value {
    std::string bytes;
    uint32_t type = 0;
    uint32_t flags = 0;
};
using State = std::map<LV2_URID, Value>;

LV2_State_Status Store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                       uint32_t type, uint32_t flags) {
    FUZZ_EXPECT(value != nullptr || size == 0);
    (*static_cast<State*>(handle))[key] = Value{std::string(static_cast<const char*>(value), size), type, flags};
    return LV2_STATE_SUCCESS;
}

const void* Retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    auto& state = *static_cast<State*>(handle);
    auto found = state.find(key);
    if (found == state.end()) return nullptr;
    *size = found->second.bytes.size();
    *type = found->second.type;
    *flags = found->second.flags;
    return found->second.bytes.data();
}

// ---- The plug-in's ports ----

// The layout the adapter makes, from the queue's own descriptions.
const Layout& QueueLayout() {
    static const Layout layout = [] {
        ModuleRecord* record = se::CreateModule<Module>(nullptr);
        std::vector<se::lv2::PinFacts> described;
        for (int32_t index = 0;; ++index) {
            PinDescription pin{};
            if (record->request(record, RequestPinDescription, index, 0, &pin, 0.0f) != 1) break;
            auto text = [](const char* t) { return t ? std::optional<std::string>(t) : std::nullopt; };
            described.push_back({index, pin.direction, pin.datatype, pin.name ? pin.name : "",
                                 text(pin.default_text), text(pin.extra_text), pin.flags});
        }
        record->request(record, RequestClose, 0, 0, nullptr, 0.0f);
        return se::lv2::MakeLayout(described, 0);
    }();
    return layout;
}

// The buffers a port may be given.
struct Buffers {
    std::vector<std::vector<float>> audio;  // by port
    std::vector<float> controls;            // by port
    alignas(8) uint8_t atom_in[kAtomBytes];
    alignas(8) uint8_t atom_out[kAtomBytes];
};

class Host {
public:
    Host(ByteStream& in) : m_in(in) {
        const Layout& layout = QueueLayout();
        m_buffers = std::make_unique<Buffers>();
        // Room for a run of kMaxFrames at the offsets an in-place input may have.
        m_buffers->audio.assign(layout.ports.size(), std::vector<float>(kMaxFrames + 4));
        m_buffers->controls.assign(layout.ports.size(), 0.0f);
        for (size_t port = 0; port < layout.ports.size(); ++port)
            m_buffers->controls[port] = layout.ports[port].default_value;
        m_connected.assign(layout.ports.size(), nullptr);
        const uint8_t features = in.Byte();
        m_with_map = (features & 1) == 0;
        m_with_make_path = (features & 2) == 0;
        m_with_options = (features & 4) == 0;
        m_with_log = (features & 8) == 0;
        m_with_map_path = (features & 16) == 0;
        m_nominal = static_cast<int32_t>(in.Byte() % 9) * 128;  // 0: none named
        m_maximum = static_cast<int32_t>(in.Byte() % 5) * 1024;  // 0: none named
        m_rate = 1.0 + in.Byte() * 1500.0;
        lv2_atom_forge_init(&m_forge, &g_map);
    }
    ~Host() { Free(); }

    void Instantiate() {
        Free();
        m_options.clear();
        if (m_nominal > 0) m_options.push_back(Option(LV2_BUF_SIZE__nominalBlockLength, &m_nominal));
        if (m_maximum > 0) m_options.push_back(Option(LV2_BUF_SIZE__maxBlockLength, &m_maximum));
        m_options.push_back(LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        const LV2_Feature map{LV2_URID__map, &g_map};
        const LV2_Feature make_path{LV2_STATE__makePath, &g_make_path};
        const LV2_Feature options{LV2_OPTIONS__options, m_options.data()};
        const LV2_Feature log{LV2_LOG__log, &g_log};
        std::vector<const LV2_Feature*> features;
        if (m_with_map) features.push_back(&map);
        if (m_with_make_path) features.push_back(&make_path);
        if (m_with_options) features.push_back(&options);
        if (m_with_log) features.push_back(&log);
        features.push_back(nullptr);
        const LV2_Descriptor* descriptor = lv2_descriptor(0);
        FUZZ_EXPECT(descriptor != nullptr && lv2_descriptor(1) == nullptr);
        m_descriptor = descriptor;
        m_handle = descriptor->instantiate(descriptor, m_rate, g_scratch.c_str(), features.data());
        FUZZ_EXPECT(m_handle != nullptr);
        for (size_t port = 0; port < m_connected.size(); ++port) Connect(port, m_connected[port]);
        m_descriptor->activate(m_handle);
    }

    void Operate() {
        const Layout& layout = QueueLayout();
        const uint8_t op = m_in.Byte();
        switch (op % 10) {
            case 0: case 1: case 2:
                Run(FramesFrom(m_in.Byte()));
                break;
            case 3: {  // connect or disconnect a port
                const size_t port = m_in.Byte() % layout.ports.size();
                Connect(port, BufferFor(port, m_in.Byte()));
                break;
            }
            case 4: {  // a control value: a small one, or any bits
                const size_t port = m_in.Byte() % layout.ports.size();
                const uint8_t kind = m_in.Byte();
                m_buffers->controls[port] =
                    kind < 0xC0 ? static_cast<float>(kind % 16) - 2.0f : std::bit_cast<float>(m_in.Word());
                break;
            }
            case 5: SendEvent(); break;
            case 6: {  // the block length through the options interface
                const auto* options = static_cast<const LV2_Options_Interface*>(
                    m_descriptor->extension_data(LV2_OPTIONS__interface));
                if (options == nullptr) break;
                int32_t length = static_cast<int32_t>(m_in.Half()) - 100;
                LV2_Options_Option set[] = {Option(LV2_BUF_SIZE__nominalBlockLength, &length),
                                            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
                options->set(m_handle, set);
                break;
            }
            case 7: SaveAndRestore(m_in.Byte()); break;
            case 8: {  // the input samples: a pulse train of any period, or noise
                FillInputs(m_in.Byte(), m_in.Word());
                break;
            }
            default: {  // deactivate and activate again
                m_descriptor->deactivate(m_handle);
                m_descriptor->activate(m_handle);
                break;
            }
        }
    }

private:
    LV2_Options_Option Option(const char* key, int32_t* value) {
        return LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, Urid(key), sizeof(int32_t),
                                  Urid(LV2_ATOM__Int), value};
    }

    void Free() {
        if (m_handle == nullptr) return;
        m_descriptor->deactivate(m_handle);
        m_descriptor->cleanup(m_handle);
        m_handle = nullptr;
    }

    void Connect(size_t port, void* data) {
        m_connected[port] = data;
        if (m_handle != nullptr) m_descriptor->connect_port(m_handle, static_cast<uint32_t>(port), data);
    }

    void* BufferFor(size_t port, uint8_t choice) {
        const Layout& layout = QueueLayout();
        if (choice % 4 == 0) return nullptr;
        switch (layout.ports[port].kind) {
            case PortKind::AudioIn:
                // In place: the buffer of an output port.
                if (choice % 4 == 1) {
                    for (size_t other = 0; other < layout.ports.size(); ++other) {
                        if (layout.ports[other].kind == PortKind::AudioOut)
                            return m_buffers->audio[other].data() + choice / 4 % 3;
                    }
                }
                return m_buffers->audio[port].data();
            case PortKind::AudioOut: return m_buffers->audio[port].data();
            case PortKind::AtomIn: return m_buffers->atom_in;
            case PortKind::AtomOut: return m_buffers->atom_out;
            default: return &m_buffers->controls[port];
        }
    }

    static uint32_t FramesFrom(uint8_t choice) {
        if (choice < 0x40) return choice % 8;
        if (choice < 0xC0) return 16u << (choice % 5);
        return (choice * 37u) % (kMaxFrames - 2) + 1;
    }

    void FillInputs(uint8_t period, uint32_t seed) {
        const Layout& layout = QueueLayout();
        for (size_t port = 0; port < layout.ports.size(); ++port) {
            if (layout.ports[port].kind != PortKind::AudioIn) continue;
            std::vector<float>& samples = m_buffers->audio[port];
            for (uint32_t frame = 0; frame < kMaxFrames; ++frame) {
                seed = seed * 1664525u + 1013904223u;
                samples[frame] = period == 0 ? std::bit_cast<float>(seed)
                                             : (frame % (period + 1u) == 0 ? 1.0f : static_cast<float>(seed >> 8) * 0x1p-24f);
            }
        }
    }

    // A text for a parameter: a fixed one, or letters of the input; its
    // length may be near the adapter's capacity.
    std::string TextFrom() {
        const uint8_t choice = m_in.Byte();
        switch (choice % 10) {
            case 0: return "a.txt";
            case 1: return "b.txt";
            case 2: return "";
            case 3: return "folder";  // a folder of the scratch folder
            case 4: return "missing/a.txt";
            case 5: return std::string(kTextCapacity - 2 + choice / 10 % 4, 'n');
            case 6: return (g_scratch / "made" / "c.txt").string();
            default: {
                std::string text = m_in.Bytes(choice / 10 % 24);
                static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789.";
                for (char& c : text) c = letters[static_cast<uint8_t>(c) % (sizeof letters - 1)];
                return text;
            }
        }
    }

    void SendEvent() {
        const Layout& layout = QueueLayout();
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(m_buffers->atom_in);
        lv2_atom_forge_set_buffer(&m_forge, m_buffers->atom_in, kAtomBytes);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&m_forge, &frame, 0);
        const uint8_t count = m_in.Byte() % 4;
        uint32_t at = 0;
        for (uint8_t k = 0; k < count; ++k) {
            at += m_in.Byte() * 8u;
            lv2_atom_forge_frame_time(&m_forge, at);
            const uint8_t kind = m_in.Byte();
            LV2_Atom_Forge_Frame object;
            if (kind % 5 == 0) {
                lv2_atom_forge_object(&m_forge, &object, 0, Urid(LV2_PATCH__Get));
                lv2_atom_forge_pop(&m_forge, &object);
                continue;
            }
            if (kind % 5 == 1) {  // an atom that is no object
                lv2_atom_forge_int(&m_forge, static_cast<int32_t>(m_in.Word()));
                continue;
            }
            const std::string text = TextFrom();
            const bool terminated = kind % 7 != 0;
            std::string property = layout.parameters.empty()
                                       ? "urn:none"
                                       : se::lv2::ParameterUri(m_descriptor->URI, layout.parameters[0].symbol);
            if (kind % 11 == 0) property = "urn:other";
            lv2_atom_forge_object(&m_forge, &object, 0, Urid(LV2_PATCH__Set));
            lv2_atom_forge_key(&m_forge, Urid(LV2_PATCH__property));
            lv2_atom_forge_urid(&m_forge, Urid(property.c_str()));
            lv2_atom_forge_key(&m_forge, Urid(LV2_PATCH__value));
            const LV2_URID type = Urid(kind % 3 == 0 ? LV2_ATOM__String : LV2_ATOM__Path);
            // The atom's body, padded by the forge: the text with its zero,
            // or without one.
            const auto size = static_cast<uint32_t>(text.size() + (terminated ? 1 : 0));
            if (lv2_atom_forge_atom(&m_forge, size, type) != 0)
                lv2_atom_forge_write(&m_forge, text.c_str(), size);
            lv2_atom_forge_pop(&m_forge, &object);
        }
        lv2_atom_forge_pop(&m_forge, &frame);
        FUZZ_EXPECT(sequence->atom.size <= kAtomBytes - sizeof(LV2_Atom));
        m_events_pending = true;
    }

    void Run(uint32_t frames) {
        auto* in = reinterpret_cast<LV2_Atom_Sequence*>(m_buffers->atom_in);
        if (!m_events_pending) {
            in->atom.size = sizeof(LV2_Atom_Sequence_Body);
            in->atom.type = Urid(LV2_ATOM__Sequence);
            in->body.unit = 0;
            in->body.pad = 0;
        }
        // The host offers the notify port's capacity as its atom size.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(m_buffers->atom_out);
        out->atom.size = kAtomBytes - sizeof(LV2_Atom);
        out->atom.type = 0;
        m_descriptor->run(m_handle, frames);
        m_events_pending = false;
        // The notify output, where connected and mapped, is a sequence within
        // its buffer whose events lie within the run.
        if (!m_with_map || m_connected[static_cast<size_t>(QueueLayout().atom_out)] == nullptr) return;
        FUZZ_EXPECT(out->atom.size <= kAtomBytes - sizeof(LV2_Atom));
        FUZZ_EXPECT(out->atom.type == Urid(LV2_ATOM__Sequence));
        LV2_ATOM_SEQUENCE_FOREACH(out, event) {
            FUZZ_EXPECT(event->time.frames >= 0 && event->time.frames <= static_cast<int64_t>(frames));
            FUZZ_EXPECT(reinterpret_cast<const uint8_t*>(&event->body) + event->body.size <=
                        m_buffers->atom_out + kAtomBytes);
        }
    }

    // Saves the state, then restores it into this instance or a new one.
    void SaveAndRestore(uint8_t how) {
        const auto* interface = static_cast<const LV2_State_Interface*>(
            m_descriptor->extension_data(LV2_STATE__interface));
        if (interface == nullptr) return;
        const LV2_Feature map_path{LV2_STATE__mapPath, &g_map_path};
        const LV2_Feature free_path{LV2_STATE__freePath, &g_free_path};
        const LV2_Feature make_path{LV2_STATE__makePath, &g_make_path};
        std::vector<const LV2_Feature*> features;
        if (m_with_map_path) features.push_back(&map_path);
        if (how & 1) features.push_back(&free_path);
        if (how & 2) features.push_back(&make_path);
        features.push_back(nullptr);
        State state;
        const LV2_State_Status saved = interface->save(m_handle, Store, &state, 0, features.data());
        FUZZ_EXPECT(saved == LV2_STATE_SUCCESS || !m_with_map);
        if (how & 4) {
            // A damaged state: every value loses its last byte.
            for (auto& [key, value] : state) {
                if (!value.bytes.empty()) value.bytes.pop_back();
            }
        }
        if (how & 8) Instantiate();
        interface->restore(m_handle, Retrieve, &state, 0, features.data());
    }

    ByteStream& m_in;
    std::unique_ptr<Buffers> m_buffers;
    std::vector<void*> m_connected;
    std::vector<LV2_Options_Option> m_options;
    LV2_Atom_Forge m_forge{};
    const LV2_Descriptor* m_descriptor = nullptr;
    LV2_Handle m_handle = nullptr;
    bool m_with_map = true, m_with_make_path = true, m_with_options = true, m_with_log = true,
         m_with_map_path = true;
    bool m_events_pending = false;
    int32_t m_nominal = 0, m_maximum = 0;
    double m_rate = 48000.0;
};

// Empties the scratch folder, so that each input starts from the same files.
void ClearScratch() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(g_scratch, error))
        std::filesystem::remove_all(entry.path(), error);
    std::filesystem::create_directory(g_scratch / "folder", error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz_lv2.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return 1;
    g_scratch = made;
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(g_scratch, error);
    });
    QueueLayout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClearScratch();
    // Relative names without makePath are the working folder's: the scratch
    // folder while the input runs.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(g_scratch);
    {
        ByteStream in(data, size);
        Host host(in);
        host.Instantiate();
        for (int k = 0; k < kMaxOperations && !in.Empty(); ++k) host.Operate();
    }
    std::filesystem::current_path(before);
    return 0;
}
