// The LV2 adapter: a module of the kit as an LV2 plug-in, its source
// unchanged. Linked into the module's LV2 library next to the module's own
// code, it plays the host for the module: it calls `main`, sends the
// requests, owns the sample blocks the module asks for at open, copies the
// LV2 host's port buffers into and out of them around each call of the block
// entry, and answers the host callback. An audio pin whose description names
// a variable (the host writes the block's address there before each block
// call) gets the port's buffer itself, unless the host gave an input the
// buffer of an output. The only code of the kit that knows LV2.
//
// Pins become ports as PortLayout.h says. Control ports are read at the start
// of each run and a changed value is a pin change at the run's first frame;
// a patch:Set on the atom input is a pin change at its own frame, the run
// being split there. Every feature is optional: without urid:map there are
// no text parameters, no state and no options, and without a block length
// the module gets kDefaultBlockLength and runs are cut to the blocks' size.
//
// In `run` the adapter allocates nothing and takes no lock. What the module
// and the kit do there is theirs: the kit queues a copy of each event with
// `new`, and a module may read files at a pin change. A relative file name
// set while running goes through the host's state:makePath, which
// allocates, at the same pin change.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "se_sdk/lv2/PortLayout.h"
#include "se_sdk/se_protocol.h"

// The module's `main`, compiled into the same library.
extern "C" ModuleRecord* SE_CDECL SeLv2ModuleMain(HostCallback host) __asm__("main");

// The host's pin count, fixed when the bundle is built (0: the descriptions).
#ifndef SE_LV2_PIN_COUNT
#define SE_LV2_PIN_COUNT 0
#endif

namespace {

using se::lv2::Layout;
using se::lv2::PinFacts;
using se::lv2::Port;
using se::lv2::PortKind;
using se::lv2::TextParameter;

// The module's block length when the host names none (lv2apply).
constexpr int32_t kDefaultBlockLength = 1024;
// Bytes kept for each text pin, its terminating zero included.
constexpr size_t kTextCapacity = 4096;
// More descriptions than any module has, so that a module that never
// refuses an index cannot keep the adapter reading.
constexpr int32_t kMaxPinDescriptions = 1024;

int32_t Request(ModuleRecord* record, int32_t code, int32_t index = 0, int32_t value = 0,
                void* ptr = nullptr, float opt = 0.0f) {
    return record->request(record, code, index, value, ptr, opt);
}

std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The identity the plug-in's URI is made from: the unique identifier, or
// the name of a module that gives none.
std::string IdentityOf(ModuleRecord* record) {
    ModuleDescription description{};
    if (Request(record, RequestModuleDescription, 0, 0, &description) != 1) return "module";
    if (description.unique_id != nullptr) return description.unique_id;
    return description.name != nullptr ? description.name : "module";
}

const std::string& PluginUri() {
    static const std::string uri = [] {
        ModuleRecord* record = SeLv2ModuleMain(nullptr);
        if (record == nullptr) return se::lv2::PluginUri("module");
        std::string identity = IdentityOf(record);
        Request(record, RequestClose);
        return se::lv2::PluginUri(identity);
    }();
    return uri;
}

const void* FeatureData(const LV2_Feature* const* features, const char* uri) {
    for (; features != nullptr && *features != nullptr; ++features) {
        if (std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
    }
    return nullptr;
}

// A path the host's state:mapPath made, given back as the host asks.
void FreePath(const LV2_State_Free_Path* free_path, char* path) {
    if (path == nullptr) return;
    if (free_path != nullptr) {
        free_path->free_path(free_path->handle, path);
    } else {
        std::free(path);
    }
}

class Adapter;

// The record of each instance and its adapter. The host callback finds its
// adapter here from the record it is called with; without a lock, since it
// is called in `run`. Slots are reused and go with the library.
struct Slot {
    std::atomic<ModuleRecord*> record{nullptr};
    std::atomic<Adapter*> adapter{nullptr};
    Slot* next = nullptr;
};
std::atomic<Slot*> g_slots{nullptr};

struct SlotRelease {
    ~SlotRelease() {
        for (Slot* slot = g_slots.exchange(nullptr); slot != nullptr;) {
            Slot* next = slot->next;
            delete slot;
            slot = next;
        }
    }
} g_slot_release;

bool Register(ModuleRecord* record, Adapter* adapter) {
    for (Slot* slot = g_slots.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
        Adapter* none = nullptr;
        if (slot->adapter.compare_exchange_strong(none, adapter)) {
            slot->record.store(record, std::memory_order_release);
            return true;
        }
    }
    Slot* slot = new (std::nothrow) Slot;
    if (slot == nullptr) return false;
    slot->adapter.store(adapter);
    slot->record.store(record);
    slot->next = g_slots.load();
    while (!g_slots.compare_exchange_weak(slot->next, slot)) {
    }
    return true;
}

void Unregister(Adapter* adapter) {
    for (Slot* slot = g_slots.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
        if (slot->adapter.load() != adapter) continue;
        slot->record.store(nullptr, std::memory_order_release);
        slot->adapter.store(nullptr, std::memory_order_release);
        return;
    }
}

Adapter* Find(ModuleRecord* record) {
    for (Slot* slot = g_slots.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
        if (slot->record.load(std::memory_order_acquire) == record)
            return slot->adapter.load(std::memory_order_acquire);
    }
    return nullptr;
}

struct Urids {
    LV2_URID atom_path = 0, atom_string = 0, atom_urid = 0, atom_int = 0, atom_object = 0,
             atom_blank = 0, atom_sequence = 0, patch_set = 0, patch_get = 0,
             patch_property = 0, patch_value = 0, max_block = 0, nominal_block = 0,
             sample_rate = 0;
};

class Adapter {
public:
    static LV2_Handle Instantiate(double rate, const LV2_Feature* const* features);
    ~Adapter();

    void Connect(uint32_t port, void* data) {
        if (port >= m_buffers.size() || m_buffers[port] == data) return;
        m_buffers[port] = data;
        m_planned = false;  // the next run makes the plan again
    }
    void Run(uint32_t frames);
    intptr_t Answer(int32_t code, int32_t index, int32_t value, void* ptr);
    LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                          const LV2_Feature* const* features);
    // The host's state:makePath is used from here on: Ardour 7 answers a call
    // made inside instantiate by throwing, before it knows the plug-in's
    // name. A relative file name given until now goes to the session folder.
    void Activate();
    LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                             const LV2_Feature* const* features);
    uint32_t SetOptions(const LV2_Options_Option* options);

private:
    Adapter() = default;
    bool Open(double rate, const LV2_Feature* const* features);
    void ReadOptions(const LV2_Options_Option* options, int32_t* nominal, int32_t* maximum) const;

    float* Block(int32_t pin) { return m_blocks[static_cast<size_t>(pin)].get(); }
    float* Buffer(size_t port) const { return static_cast<float*>(m_buffers[port]); }
    int32_t ValueWord(const Port& port) const;
    void Send(int32_t pin, int32_t status, int32_t value);
    void SendStart();
    void SendChanges();
    void SendAudioStatus(size_t port);
    void SendControl(size_t port);
    void HandleMessage(const LV2_Atom* atom);
    // Sets a text pin's text; a relative file name goes to the host's
    // session folder where it offers one, once activated. False when the
    // text does not fit.
    bool SetText(const TextParameter& parameter, const char* text, bool send);
    // True when `frames` samples from `samples` overlap the samples an
    // output is written to in this block call.
    bool SharesAnOutput(const float* samples, uint32_t frames) const;
    void Produce(uint32_t offset, uint32_t frames);
    void Chunk(uint32_t offset, uint32_t frames);
    void Notify(uint32_t frames);
    // After a block call the module asked to sleep in: it sleeps when every
    // output is static, the outputs holding their last values.
    void CheckSleep(uint32_t frames);
    // Makes the plan of a direct run for the connections of now, once the
    // module knows them. Out of line, as RunGeneral.
    [[gnu::noinline]] void Plan();
    // A run of one block call at offset 0, by the plan; false when this run
    // needs the general path.
    bool RunDirect(uint32_t frames);
    // Any run: the changes sent, atom events at their frames, the notice.
    // Kept out of line, so that a direct run saves no registers for it.
    [[gnu::noinline]] void RunGeneral(uint32_t frames);

    ModuleRecord* m_record = nullptr;
    Layout m_layout;
    std::vector<void*> m_buffers;                 // by port index
    std::vector<std::unique_ptr<float[]>> m_blocks;  // by pin index; audio pins only
    std::vector<std::unique_ptr<char[]>> m_texts;    // by pin index; text pins only
    std::vector<int32_t> m_sent;                  // by port: the value word last sent
    std::vector<char> m_was_connected;            // by port: audio inputs
    std::vector<char> m_output_static;            // by pin: an audio output reported static
    std::vector<float> m_held;                    // by pin: an output's value while asleep
    std::vector<LV2_URID> m_parameter_urids;      // by parameter
    std::vector<int32_t> m_start_order;           // ports (>= 0) and parameters (~index) in start order
    // The audio and control ports alone, for the work of every run.
    struct AudioRoute {
        size_t port;
        int32_t pin;
        // The variable the pin's description names, or null. The host writes
        // a block's address there before every block call, so the block can
        // be the port's own buffer.
        void* variable;
        float* block;    // the adapter's block of the pin
        float* used;     // the samples of the current block call
    };
    std::vector<AudioRoute> m_inputs;
    std::vector<AudioRoute> m_outputs;
    struct ControlRoute {
        size_t port;
        uint32_t seen;  // the bits of the port's value when last looked at
        float default_value;
    };
    std::vector<ControlRoute> m_controls;
    // The plan of a direct run, made for the buffers connected: a run with
    // no event on the atom input, nothing to notify, no control changed and
    // no input sharing an output, not asleep and at most m_direct_frames
    // long, is one block call at offset 0 whose pointers are all known.
    struct VariableWrite {
        void* variable;
        float* samples;
    };
    struct Copy {
        float* to;
        const float* from;
    };
    std::vector<const float*> m_control_values;  // by control route: what it reads
    std::vector<VariableWrite> m_direct_variables;  // outputs first, as Chunk writes them
    std::vector<Copy> m_direct_in;                  // host buffer to block
    std::vector<Copy> m_direct_out;                 // block to host buffer
    uint32_t m_direct_frames = 0;                   // 0: no direct run
    // The atom ports' sequences, or m_no_sequence (empty, no room) where
    // the host connected none or the adapter reads none (without urid:map),
    // so that a direct run tests them without a branch for null.
    LV2_Atom_Sequence m_no_sequence{};
    const LV2_Atom_Sequence* m_direct_atom_in = &m_no_sequence;
    LV2_Atom_Sequence* m_direct_atom_out = &m_no_sequence;
    bool m_planned = false;
    // What an output is written to in a block call at offset 0: the port's
    // buffer where the pin names a variable, otherwise the block.
    float* WrittenAtStart(const AudioRoute& output) const {
        float* buffer = Buffer(output.port);
        return output.variable != nullptr && buffer != nullptr ? buffer : output.block;
    }
    uint32_t RawValue(const ControlRoute& control) const {
        const float* buffer = Buffer(control.port);
        return std::bit_cast<uint32_t>(buffer != nullptr ? *buffer : control.default_value);
    }
    uint32_t m_capacity = 0;                      // frames in each sample block
    uint32_t m_clock = 0;                         // the sample clock of the next frame
    bool m_started = false;
    bool m_activated = false;
    bool m_sleep_requested = false;
    bool m_sleeping = false;
    bool m_notify_pending = false;
    const LV2_URID_Map* m_map = nullptr;
    const LV2_State_Make_Path* m_make_path = nullptr;
    Urids m_urids;
    LV2_Atom_Forge m_forge{};
};

intptr_t SE_CDECL HostEntry(ModuleRecord* record, int32_t code, int32_t index, int32_t value,
                            void* ptr, float) {
    Adapter* adapter = Find(record);
    return adapter != nullptr ? adapter->Answer(code, index, value, ptr) : 0;
}

LV2_Handle Adapter::Instantiate(double rate, const LV2_Feature* const* features) {
    auto* adapter = new (std::nothrow) Adapter;
    if (adapter == nullptr) return nullptr;
    if (!adapter->Open(rate, features)) {
        delete adapter;
        return nullptr;
    }
    return adapter;
}

void Adapter::ReadOptions(const LV2_Options_Option* options, int32_t* nominal,
                          int32_t* maximum) const {
    for (; options != nullptr && options->key != 0; ++options) {
        if (options->type != m_urids.atom_int || options->size != sizeof(int32_t)) continue;
        const int32_t value = *static_cast<const int32_t*>(options->value);
        if (value <= 0) continue;
        if (options->key == m_urids.nominal_block) *nominal = value;
        if (options->key == m_urids.max_block) *maximum = value;
    }
}

bool Adapter::Open(double rate, const LV2_Feature* const* features) {
    m_map = static_cast<const LV2_URID_Map*>(FeatureData(features, LV2_URID__map));
    m_make_path = static_cast<const LV2_State_Make_Path*>(FeatureData(features, LV2_STATE__makePath));
    int32_t nominal = 0;
    int32_t maximum = 0;
    if (m_map != nullptr) {
        auto map = [this](const char* uri) { return m_map->map(m_map->handle, uri); };
        m_urids = Urids{map(LV2_ATOM__Path),         map(LV2_ATOM__String),
                        map(LV2_ATOM__URID),         map(LV2_ATOM__Int),
                        map(LV2_ATOM__Object),       map(LV2_ATOM__Blank),
                        map(LV2_ATOM__Sequence),     map(LV2_PATCH__Set),
                        map(LV2_PATCH__Get),         map(LV2_PATCH__property),
                        map(LV2_PATCH__value),       map(LV2_BUF_SIZE__maxBlockLength),
                        map(LV2_BUF_SIZE__nominalBlockLength), map(LV2_PARAMETERS__sampleRate)};
        lv2_atom_forge_init(&m_forge, const_cast<LV2_URID_Map*>(m_map));
        ReadOptions(static_cast<const LV2_Options_Option*>(FeatureData(features, LV2_OPTIONS__options)),
                    &nominal, &maximum);
    }
    const int32_t block_length = nominal > 0 ? nominal : maximum > 0 ? maximum : kDefaultBlockLength;
    m_capacity = static_cast<uint32_t>(std::max(block_length, maximum));

    m_record = SeLv2ModuleMain(&HostEntry);
    if (m_record == nullptr) return false;
    if (!Register(m_record, this)) {
        Request(m_record, RequestClose);
        m_record = nullptr;
        return false;
    }
    std::vector<PinFacts> described;
    std::vector<void*> variables;
    for (int32_t index = 0; index < kMaxPinDescriptions; ++index) {
        PinDescription pin;
        std::memset(&pin, 0, sizeof pin);
        if (Request(m_record, RequestPinDescription, index, 0, &pin) != 1) break;
        variables.push_back(pin.datatype == DatatypeAudio ? pin.variable : nullptr);
        described.push_back(PinFacts{index, pin.direction, pin.datatype, TextOf(pin.name),
                                     pin.default_text ? std::optional<std::string>(pin.default_text)
                                                      : std::nullopt,
                                     pin.extra_text ? std::optional<std::string>(pin.extra_text)
                                                    : std::nullopt,
                                     pin.flags});
    }
    m_layout = se::lv2::MakeLayout(described, SE_LV2_PIN_COUNT);

    const auto pins = static_cast<size_t>(m_layout.pin_count);
    m_blocks.resize(pins);
    m_texts.resize(pins);
    m_output_static.assign(pins, 0);
    m_held.assign(pins, 0.0f);
    m_buffers.assign(m_layout.ports.size(), nullptr);
    m_sent.assign(m_layout.ports.size(), 0);
    m_was_connected.assign(m_layout.ports.size(), 0);
    for (const Port& port : m_layout.ports) {
        if (port.kind == PortKind::AudioIn || port.kind == PortKind::AudioOut) {
            m_blocks[static_cast<size_t>(port.pin)].reset(new float[m_capacity]());
            const auto pin = static_cast<size_t>(port.pin);
            const auto index = static_cast<size_t>(&port - m_layout.ports.data());
            void* variable = pin < variables.size() ? variables[pin] : nullptr;
            AudioRoute route{index, port.pin, variable, Block(port.pin), Block(port.pin)};
            (port.kind == PortKind::AudioIn ? m_inputs : m_outputs).push_back(route);
        } else if (port.kind == PortKind::Control || port.kind == PortKind::Choice ||
                   port.kind == PortKind::Toggle) {
            m_controls.push_back(ControlRoute{static_cast<size_t>(&port - m_layout.ports.data()), 0, port.default_value});
        }
    }
    // The plan's lists hold at most this, so that making it in `run`
    // allocates nothing.
    m_control_values.reserve(m_controls.size());
    m_direct_variables.reserve(m_inputs.size() + m_outputs.size());
    m_direct_in.reserve(m_inputs.size());
    m_direct_out.reserve(m_outputs.size());
    const std::string uri = PluginUri();
    for (const TextParameter& parameter : m_layout.parameters) {
        m_texts[static_cast<size_t>(parameter.pin)].reset(new char[kTextCapacity]());
        m_parameter_urids.push_back(
            m_map != nullptr ? m_map->map(m_map->handle,
                                          se::lv2::ParameterUri(uri, parameter.symbol).c_str())
                             : 0);
        SetText(parameter, parameter.default_text.c_str(), false);
    }

    // Pins get their first values as a host of the kit gives them: the
    // parameters first, then the inputs, each in pin order, so that a file
    // named by an input is read into the parameters' state.
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t pin = 0; pin < m_layout.pin_count; ++pin) {
            const bool parameter = pin < static_cast<int32_t>(described.size()) &&
                                   described[static_cast<size_t>(pin)].direction == DirectionParameter;
            if (parameter != (pass == 0)) continue;
            for (size_t port = 0; port < m_layout.ports.size(); ++port) {
                const PortKind kind = m_layout.ports[port].kind;
                if (m_layout.ports[port].pin == pin && kind != PortKind::AudioIn &&
                    kind != PortKind::AudioOut)
                    m_start_order.push_back(static_cast<int32_t>(port));
            }
            for (size_t k = 0; k < m_layout.parameters.size(); ++k) {
                if (m_layout.parameters[k].pin == pin) m_start_order.push_back(~static_cast<int32_t>(k));
            }
        }
    }

    Request(m_record, RequestSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    Request(m_record, RequestSetBlockSize, 0, block_length);
    Request(m_record, RequestOpen);
    Request(m_record, RequestResume);
    return true;
}

Adapter::~Adapter() {
    if (m_record == nullptr) return;
    Request(m_record, RequestClose);  // the module saves what outlives it
    Unregister(this);
}

intptr_t Adapter::Answer(int32_t code, int32_t index, int32_t value, void* ptr) {
    const bool pin = index >= 0 && index < m_layout.pin_count;
    switch (code) {
        case HostGetSampleClock: return static_cast<intptr_t>(m_clock);
        case HostGetPinCount: return m_layout.pin_count;
        case HostGetPinBuffer:
            return pin ? reinterpret_cast<intptr_t>(m_blocks[static_cast<size_t>(index)].get()) : 0;
        case HostCopyPinText: {
            if (!pin || ptr == nullptr || value <= 0) return 0;
            const char* text = m_texts[static_cast<size_t>(index)].get();
            const size_t length = text != nullptr ? std::min(std::strlen(text), static_cast<size_t>(value) - 1) : 0;
            if (length > 0) std::memcpy(ptr, text, length);
            static_cast<char*>(ptr)[length] = '\0';
            return 1;
        }
        case HostSetPinStatus:
            if (pin) m_output_static[static_cast<size_t>(index)] = value != StatusStreaming ? 1 : 0;
            return 0;
        case HostSleep: m_sleep_requested = true; return 0;
        default: return 0;
    }
}

int32_t Adapter::ValueWord(const Port& port) const {
    const size_t index = static_cast<size_t>(&port - m_layout.ports.data());
    const float* buffer = Buffer(index);
    const float value = buffer != nullptr ? *buffer : port.default_value;
    switch (port.kind) {
        case PortKind::Choice: {
            const auto last = static_cast<float>(std::max<size_t>(port.choices.size(), 1) - 1);
            const float choice = std::isnan(value) ? port.default_value : std::clamp(value, 0.0f, last);
            return static_cast<int32_t>(std::lround(choice));
        }
        case PortKind::Toggle: return value > 0.0f ? 1 : 0;
        default: return std::bit_cast<int32_t>(value);
    }
}

void Adapter::Send(int32_t pin, int32_t status, int32_t value) {
    if (m_sleeping) {
        // Asleep, the module missed the frames since: its clock comes first.
        m_sleeping = false;
        Request(m_record, RequestResume);
    }
    m_sleep_requested = false;
    SeEventRecord event{m_clock, EventPinChange, status, value, pin};
    Request(m_record, RequestAddEvent, 0, 0, &event);
}

void Adapter::SendAudioStatus(size_t port) {
    const int32_t pin = m_layout.ports[port].pin;
    const bool connected = m_buffers[port] != nullptr;
    // Unconnected, the input is a static 0.
    if (!connected) std::fill_n(Block(pin), m_capacity, 0.0f);
    m_was_connected[port] = connected ? 1 : 0;
    m_planned = false;
    Send(pin, connected ? StatusStreaming : StatusStatic, 0);
}

void Adapter::SendControl(size_t port) {
    for (ControlRoute& control : m_controls) {
        if (control.port == port) control.seen = RawValue(control);
    }
    m_sent[port] = ValueWord(m_layout.ports[port]);
    Send(m_layout.ports[port].pin, StatusStatic, m_sent[port]);
}

void Adapter::SendStart() {
    m_started = true;
    m_planned = false;
    for (size_t port = 0; port < m_layout.ports.size(); ++port) {
        if (m_layout.ports[port].kind == PortKind::AudioIn) SendAudioStatus(port);
    }
    for (const int32_t entry : m_start_order) {
        if (entry >= 0) {
            SendControl(static_cast<size_t>(entry));
        } else {
            Send(m_layout.parameters[static_cast<size_t>(~entry)].pin, StatusStatic, 0);
        }
    }
}

void Adapter::SendChanges() {
    for (const AudioRoute& input : m_inputs) {
        if ((m_buffers[input.port] != nullptr) != (m_was_connected[input.port] != 0)) SendAudioStatus(input.port);
    }
    for (ControlRoute& control : m_controls) {
        const uint32_t raw = RawValue(control);
        if (raw == control.seen) continue;
        control.seen = raw;
        if (ValueWord(m_layout.ports[control.port]) != m_sent[control.port]) SendControl(control.port);
    }
}

bool Adapter::SetText(const TextParameter& parameter, const char* text, bool send) {
    char* made = nullptr;
    if (parameter.is_path && m_activated && m_make_path != nullptr && text[0] != '\0' && text[0] != '/') {
        made = m_make_path->path(m_make_path->handle, text);
        if (made != nullptr) text = made;
    }
    const size_t length = std::strlen(text);
    const bool fits = length < kTextCapacity;
    if (fits) std::memcpy(m_texts[static_cast<size_t>(parameter.pin)].get(), text, length + 1);
    std::free(made);
    if (!fits) return false;
    m_notify_pending = true;
    if (send) Send(parameter.pin, StatusStatic, 0);
    return true;
}

void Adapter::Activate() {
    if (m_activated) return;
    m_activated = true;
    for (const TextParameter& parameter : m_layout.parameters) {
        const std::string text = m_texts[static_cast<size_t>(parameter.pin)].get();
        if (parameter.is_path) SetText(parameter, text.c_str(), m_started);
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

void Adapter::Chunk(uint32_t offset, uint32_t frames) {
    if (m_sleeping) {
        // Asleep with every output static: the outputs keep their values.
        for (const AudioRoute& output : m_outputs) {
            float* buffer = Buffer(output.port);
            if (buffer != nullptr) std::fill_n(buffer + offset, frames, m_held[static_cast<size_t>(output.pin)]);
        }
        m_clock += frames;
        return;
    }
    // A pin whose description names a variable works on the port's buffer
    // itself; the module keeps the blocks of the others, which are copied
    // in and out around the block call, as is an input whose buffer the
    // host also gives an output (in place).
    for (AudioRoute& output : m_outputs) {
        float* buffer = Buffer(output.port);
        output.used = output.variable != nullptr && buffer != nullptr ? buffer + offset : output.block;
        if (output.variable != nullptr) std::memcpy(output.variable, &output.used, sizeof output.used);
    }
    for (AudioRoute& input : m_inputs) {
        float* buffer = Buffer(input.port);
        input.used = input.block;
        if (buffer != nullptr) {
            float* samples = buffer + offset;
            if (input.variable != nullptr && !SharesAnOutput(samples, frames)) {
                input.used = samples;
            } else {
                std::memcpy(input.block, samples, frames * sizeof(float));
            }
        }
        if (input.variable != nullptr) std::memcpy(input.variable, &input.used, sizeof input.used);
    }
    m_record->block(m_record, 0, static_cast<int32_t>(frames));
    m_clock += frames;
    for (const AudioRoute& output : m_outputs) {
        float* buffer = Buffer(output.port);
        if (buffer != nullptr && output.used != buffer + offset)
            std::memcpy(buffer + offset, output.used, frames * sizeof(float));
    }
    if (m_sleep_requested) CheckSleep(frames);
}

void Adapter::CheckSleep(uint32_t frames) {
    m_sleep_requested = false;
    for (const AudioRoute& output : m_outputs) {
        if (m_output_static[static_cast<size_t>(output.pin)] == 0) return;
    }
    m_sleeping = true;
    for (const AudioRoute& output : m_outputs) m_held[static_cast<size_t>(output.pin)] = output.used[frames - 1];
}

bool Adapter::SharesAnOutput(const float* samples, uint32_t frames) const {
    const auto begin = reinterpret_cast<uintptr_t>(samples);
    const uintptr_t bytes = frames * sizeof(float);
    for (const AudioRoute& output : m_outputs) {
        const auto written = reinterpret_cast<uintptr_t>(output.used);
        if (begin < written + bytes && written < begin + bytes) return true;
    }
    return false;
}

void Adapter::Produce(uint32_t offset, uint32_t frames) {
    while (frames > 0) {
        const uint32_t run = std::min(frames, m_capacity);
        Chunk(offset, run);
        offset += run;
        frames -= run;
    }
}

void Adapter::Notify(uint32_t frames) {
    if (m_layout.atom_out < 0 || m_map == nullptr) return;
    auto* sequence = static_cast<LV2_Atom_Sequence*>(m_buffers[static_cast<size_t>(m_layout.atom_out)]);
    if (sequence == nullptr) return;
    lv2_atom_forge_set_buffer(&m_forge, reinterpret_cast<uint8_t*>(sequence),
                              sizeof(LV2_Atom) + sequence->atom.size);
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_sequence_head(&m_forge, &frame, 0);
    if (m_notify_pending) {
        m_notify_pending = false;
        for (size_t k = 0; k < m_layout.parameters.size(); ++k) {
            const TextParameter& parameter = m_layout.parameters[k];
            const char* text = m_texts[static_cast<size_t>(parameter.pin)].get();
            LV2_Atom_Forge_Frame set;
            lv2_atom_forge_frame_time(&m_forge, frames > 0 ? frames - 1 : 0);
            lv2_atom_forge_object(&m_forge, &set, 0, m_urids.patch_set);
            lv2_atom_forge_key(&m_forge, m_urids.patch_property);
            lv2_atom_forge_urid(&m_forge, m_parameter_urids[k]);
            lv2_atom_forge_key(&m_forge, m_urids.patch_value);
            if (parameter.is_path) {
                lv2_atom_forge_path(&m_forge, text, static_cast<uint32_t>(std::strlen(text)));
            } else {
                lv2_atom_forge_string(&m_forge, text, static_cast<uint32_t>(std::strlen(text)));
            }
            lv2_atom_forge_pop(&m_forge, &set);
        }
    }
    lv2_atom_forge_pop(&m_forge, &frame);
}

void Adapter::Plan() {
    m_planned = true;
    m_direct_frames = 0;
    if (!m_started) return;
    auto connected = [this](int32_t port) {
        return port >= 0 && m_buffers[static_cast<size_t>(port)] != nullptr;
    };
    // Without urid:map the atom ports are neither read nor written.
    auto sequence = [&](int32_t port) {
        return m_map != nullptr && connected(port)
                   ? static_cast<LV2_Atom_Sequence*>(m_buffers[static_cast<size_t>(port)])
                   : &m_no_sequence;
    };
    m_direct_atom_in = sequence(m_layout.atom_in);
    m_direct_atom_out = sequence(m_layout.atom_out);
    // An input connected or cut since the last run is first sent as such.
    for (const AudioRoute& input : m_inputs) {
        if ((m_buffers[input.port] != nullptr) != (m_was_connected[input.port] != 0)) return;
    }
    m_control_values.clear();
    for (const ControlRoute& control : m_controls) {
        const float* buffer = Buffer(control.port);
        m_control_values.push_back(buffer != nullptr ? buffer : &control.default_value);
    }
    // The pointers of Chunk at offset 0: an output with a variable and a
    // buffer is written in place, any other in its block and copied out.
    m_direct_variables.clear();
    m_direct_in.clear();
    m_direct_out.clear();
    for (AudioRoute& output : m_outputs) {
        float* buffer = Buffer(output.port);
        output.used = WrittenAtStart(output);
        if (output.variable != nullptr) m_direct_variables.push_back({output.variable, output.used});
        if (buffer != nullptr && output.used != buffer) m_direct_out.push_back({buffer, output.used});
    }
    // An input with a variable uses its buffer unless that overlaps what an
    // output is written to: the plan holds for runs shorter than the least
    // distance between the two.
    uintptr_t distance = uintptr_t{m_capacity} * sizeof(float);
    for (const AudioRoute& input : m_inputs) {
        float* buffer = Buffer(input.port);
        if (buffer == nullptr) {
            if (input.variable != nullptr) m_direct_variables.push_back({input.variable, input.block});
            continue;
        }
        if (input.variable == nullptr) {
            m_direct_in.push_back({input.block, buffer});
            continue;
        }
        m_direct_variables.push_back({input.variable, buffer});
        const auto begin = reinterpret_cast<uintptr_t>(buffer);
        for (const AudioRoute& output : m_outputs) {
            const auto written = reinterpret_cast<uintptr_t>(output.used);
            distance = std::min(distance, begin > written ? begin - written : written - begin);
        }
    }
    m_direct_frames = static_cast<uint32_t>(distance / sizeof(float));
}

bool Adapter::RunDirect(uint32_t frames) {
    if (frames == 0 || frames > m_direct_frames || m_sleeping) return false;
    // A notice waits for a notify output; without one it keeps waiting.
    if (m_notify_pending && m_direct_atom_out != &m_no_sequence) return false;
    // An event on the atom input, of whatever kind, splits the run.
    if (m_direct_atom_in->atom.size > sizeof(LV2_Atom_Sequence_Body)) return false;
    for (size_t k = 0; k < m_control_values.size(); ++k) {
        if (std::bit_cast<uint32_t>(*m_control_values[k]) != m_controls[k].seen) return false;
    }
    // The notify output is an empty sequence, as Notify writes it with
    // nothing to send; one without room for that is left as it is.
    LV2_Atom_Sequence* notify = m_direct_atom_out;
    if (notify->atom.size >= sizeof(LV2_Atom_Sequence_Body)) {
        notify->atom.size = sizeof(LV2_Atom_Sequence_Body);
        notify->atom.type = m_urids.atom_sequence;
        notify->body.unit = 0;
        notify->body.pad = 0;
    }
    for (const VariableWrite& write : m_direct_variables)
        std::memcpy(write.variable, &write.samples, sizeof write.samples);
    for (const Copy& copy : m_direct_in) std::memcpy(copy.to, copy.from, frames * sizeof(float));
    m_record->block(m_record, 0, static_cast<int32_t>(frames));
    m_clock += frames;
    for (const Copy& copy : m_direct_out) std::memcpy(copy.to, copy.from, frames * sizeof(float));
    if (m_sleep_requested) {
        for (AudioRoute& output : m_outputs) output.used = WrittenAtStart(output);
        CheckSleep(frames);
    }
    return true;
}

void Adapter::Run(uint32_t frames) {
    if (!m_planned) Plan();
    if (!RunDirect(frames)) RunGeneral(frames);
}

void Adapter::RunGeneral(uint32_t frames) {
    if (!m_started) {
        SendStart();
    } else {
        SendChanges();
    }
    uint32_t done = 0;
    const auto* sequence = m_layout.atom_in >= 0 && m_map != nullptr
                               ? static_cast<const LV2_Atom_Sequence*>(m_buffers[static_cast<size_t>(m_layout.atom_in)])
                               : nullptr;
    if (sequence != nullptr) {
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
            const int64_t at = std::clamp<int64_t>(event->time.frames, done, frames);
            Produce(done, static_cast<uint32_t>(at) - done);
            done = static_cast<uint32_t>(at);
            HandleMessage(&event->body);
        }
    }
    Produce(done, frames - done);
    Notify(frames);
}

LV2_State_Status Adapter::Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                               const LV2_Feature* const* features) {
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

uint32_t Adapter::SetOptions(const LV2_Options_Option* options) {
    if (m_map == nullptr) return LV2_OPTIONS_ERR_UNKNOWN;
    int32_t nominal = 0;
    int32_t maximum = 0;
    ReadOptions(options, &nominal, &maximum);
    // The blocks keep their size; longer runs are cut to it.
    const int32_t block_length = nominal > 0 ? nominal : maximum;
    if (block_length > 0) Request(m_record, RequestSetBlockSize, 0, block_length);
    return LV2_OPTIONS_SUCCESS;
}

// ---- The descriptor's functions ----

Adapter* Of(LV2_Handle handle) { return static_cast<Adapter*>(handle); }

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    return Adapter::Instantiate(rate, features);
}
void ConnectPort(LV2_Handle handle, uint32_t port, void* data) { Of(handle)->Connect(port, data); }
void Activate(LV2_Handle handle) { Of(handle)->Activate(); }
void Run(LV2_Handle handle, uint32_t frames) { Of(handle)->Run(frames); }
void Deactivate(LV2_Handle) {}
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

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    if (index != 0) return nullptr;
    static const LV2_Descriptor descriptor{PluginUri().c_str(), Instantiate, ConnectPort, Activate,
                                           Run,                 Deactivate,  Cleanup,     ExtensionData};
    return &descriptor;
}
