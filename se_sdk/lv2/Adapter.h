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
// set while running goes through the host's state:makePath (or is made
// absolute against the working directory), which allocates, at the same
// pin change. The module's reports go to the host's log:log where it
// offers one, as ReportLog.h says.
//
// A host may save the state during a run (LV2's state:interface allows
// it): the module is never inside a block call and the save's
// RequestSaveData at once (RunGate.h); a run that comes during the save's
// write waits for it to end.
//
// The adapter's own header, for its files alone. Each part is a file:
//   Instance.cpp        instantiate: the features, the module, its pins, its start
//   Ports.cpp           the ports' routes, their connection and the plan of a direct run
//   Run.cpp             the run: direct or general, its chunks, the notify output
//   PinChanges.cpp      what the module is told: control values, inputs connected, the start
//   TextParameters.cpp  the text pins: their texts, patch messages, activation
//   HostCallback.cpp    the answers to the module's calls of the host, its reports
//   ReportLog.cpp       the reports in log:log, kept while real-time
//   State.cpp           state:interface, save and restore
//   RunGate.cpp         a run's work and a save's write kept apart
//   Options.cpp         the block lengths of opts:options
//   Registry.cpp        the record of each instance and its adapter
//   Descriptor.cpp      the plug-in's URI, the descriptor and its extension data
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "se_sdk/lv2/PortLayout.h"
#include "se_sdk/lv2/ReportLog.h"
#include "se_sdk/lv2/RunGate.h"
#include "se_sdk/se_protocol.h"

// The module's `main`, compiled into the same library.
extern "C" ModuleRecord* SE_CDECL SeLv2ModuleMain(HostCallback host) __asm__("main");

namespace se::lv2 {

// The module's block length when the host names none (lv2apply).
inline constexpr int32_t kDefaultBlockLength = 1024;
// Bytes kept for each text pin, its terminating zero included.
inline constexpr size_t kTextCapacity = 4096;

inline int32_t Request(ModuleRecord* record, int32_t code, int32_t index = 0, int32_t value = 0,
                       void* ptr = nullptr, float opt = 0.0f) {
    return record->request(record, code, index, value, ptr, opt);
}

inline const void* FeatureData(const LV2_Feature* const* features, const char* uri) {
    for (; features != nullptr && *features != nullptr; ++features) {
        if (std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
    }
    return nullptr;
}

// The plug-in's URI, made once from the module compiled in.
const std::string& ModulePluginUri();

// The host callback the module is created with; it finds the adapter of
// the record it is called with.
intptr_t SE_CDECL HostEntry(ModuleRecord* record, int32_t code, int32_t index, int32_t value,
                            void* ptr, float opt);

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

    void Connect(uint32_t port, void* data);
    void Run(uint32_t frames);
    intptr_t Answer(int32_t code, int32_t index, int32_t value, void* ptr);
    LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                          const LV2_Feature* const* features);
    // The host's state:makePath is used from here on: Ardour 7 answers a call
    // made inside instantiate by throwing, before it knows the plug-in's
    // name. A relative file name given until now goes to the session folder.
    void Activate();
    // Logs the reports that wait (HostCallback.cpp).
    void Deactivate();
    LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                             const LV2_Feature* const* features);
    uint32_t SetOptions(const LV2_Options_Option* options);

private:
    // The pins as the module describes them, and the variable each audio
    // pin's description names (null for the others).
    struct Described {
        std::vector<PinFacts> pins;
        std::vector<void*> variables;
    };

    Adapter() = default;
    // The steps of instantiate, in order (Instance.cpp but where named).
    bool Open(double rate, const LV2_Feature* const* features);
    // The features the adapter uses; gives the block length the module is told.
    int32_t ReadFeatures(const LV2_Feature* const* features);
    bool CreateModule();
    Described ReadPins() const;
    void MakeRoutes(const std::vector<void*>& variables);  // Ports.cpp
    void MakeParameters();                                // TextParameters.cpp
    void MakeStartOrder(const std::vector<PinFacts>& described);
    void StartModule(double rate, int32_t block_length);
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
    // The adapter's own report, as the module's are (HostCallback.cpp).
    __attribute__((format(printf, 3, 4))) void Report(int32_t severity, const char* format, ...);
    // The file the module works on for a path restored from a saved
    // session's folder: a copy made with the host's `make_path`, or the
    // saved file where none can be made (State.cpp).
    std::string Adopted(size_t parameter, const std::string& saved, const LV2_State_Make_Path* make_path);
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
    // needs the general path. Inlined into Run, in Run.cpp, so that a direct
    // run is one call.
    [[gnu::always_inline]] inline bool RunDirect(uint32_t frames);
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
    uint32_t RawValue(const ControlRoute& control) const;
    uint32_t m_capacity = 0;                      // frames in each sample block
    uint32_t m_clock = 0;                         // the sample clock of the next frame
    bool m_started = false;
    bool m_activated = false;
    bool m_sleep_requested = false;
    bool m_sleeping = false;
    bool m_notify_pending = false;
    // By parameter: the name the host stored for a path it restored from a
    // saved session's folder, until the module is moved onto a file of its
    // own (Adopted); empty otherwise.
    std::vector<std::string> m_restored;
    RunGate m_gate;  // a run's work and a save's write apart
    const LV2_URID_Map* m_map = nullptr;
    const LV2_State_Make_Path* m_make_path = nullptr;
    Urids m_urids;
    LV2_Atom_Forge m_forge{};
    ReportLog m_reports;
};

}  // namespace se::lv2
