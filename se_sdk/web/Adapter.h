// The web adapter: a module of the kit as a WebAssembly module for the page
// (se_web.h), its source unchanged. Compiled into the module's <name>.wasm
// with the module's own code, it plays the host for the module as modhost
// does: it calls `main`, tells it that reports are taken, reads its
// descriptions, sets the sample rate and the block length, opens it, owns
// the sample blocks, answers the host callback and turns the page's pin
// values into pin changes at their frames.
//
// At the first se_web_process the module gets its start at frame 0, as
// modhost gives it: the audio inputs' statuses (streaming where connected,
// else static at 0), then the parameters' values, then the other inputs',
// each in pin order; a value set for frame 0 before then is the pin's start
// value, any other is a pin change after the start.
//
// A module that asks to sleep (HostSleep) while every audio output is
// static, as the LV2 adapter has it, is not called again until a pin
// changes: its outputs hold their last values, the clock goes on, and the
// next change is preceded by RequestResume. modhost keeps calling the block
// entry; a static output is the same either way.
//
// In se_web_process the adapter allocates nothing when no pin changes: the
// changes wait in a list with room kept for them, and reports in fixed
// slots. The kit queues a copy of each event with `new` (RequestAddEvent),
// and a module may read its file at a pin change, as under any host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "se_sdk/PinFacts.h"
#include "se_sdk/se_protocol.h"

// The module's `main`, compiled into the same wasm.
extern "C" ModuleRecord* SE_CDECL SeWebModuleMain(HostCallback host) __asm__("main");

namespace se::web {

// Bytes kept for each text pin, its terminating zero included.
inline constexpr size_t kTextCapacity = 4096;

// The module's pins as this build's host has them: the host's pin count
// (se_add_module's LV2_PINS) and the ranges of LV2_RANGES.
struct ModulePins {
    std::vector<PinFacts> pins;
    std::vector<void*> variables;  // by described pin: an audio pin's variable, or null
    Ranges ranges;
};

// The pins of `record`'s module, read through RequestPinDescription.
ModulePins ReadPins(ModuleRecord* record);

// A file name pin (a text pin the page gives a file of the store).
bool IsFilePin(const PinFacts& pin);

// The value word of a float, choice or bool pin's value `value`, as modhost
// sends it; `pin` is one of those kinds.
int32_t ValueWord(const PinFacts& pin, float value);

// The module's reports, kept until the page takes them, without allocating.
class Reports {
public:
    static constexpr size_t kTextCapacity = 512;
    static constexpr size_t kSlots = 16;

    void Take(int32_t severity, const char* text);
    // The oldest report: its severity, its text at *text; -1 when none.
    int32_t Next(const char** text);

private:
    struct Slot {
        int32_t severity;
        char text[kTextCapacity];
    };
    Slot m_slots[kSlots];
    Slot m_taken;
    size_t m_first = 0;
    size_t m_count = 0;
    size_t m_dropped = 0;
};

class Instance {
public:
    static Instance* Create(float sample_rate, int32_t block_capacity);
    ~Instance();

    float* Samples(int32_t pin);
    bool Connect(int32_t pin, bool connected, int32_t offset);
    bool SetValue(int32_t pin, float value, int32_t offset);
    bool SetText(int32_t pin, const char* text, int32_t offset);
    void Process(int32_t frames);
    bool Save();
    // Closes the module; its reports of the close wait to be taken.
    void Close();
    int32_t TakeReport(const char** text) { return m_reports.Next(text); }
    // The block calls made so far, for tests.
    uint32_t BlockCalls() const { return m_block_calls; }

    intptr_t Answer(int32_t code, int32_t index, int32_t value, void* ptr);

private:
    struct Change {
        int32_t offset;
        int32_t pin;
        int32_t status;
        int32_t value;
    };
    struct AudioInput {
        int32_t pin;
        bool connected;
        int32_t zero_from;  // frame of this call from which it is static at 0, or -1
    };

    Instance() = default;
    bool Open(float sample_rate, int32_t block_capacity);
    const PinFacts* Pin(int32_t pin) const;
    void Queue(int32_t offset, int32_t pin, int32_t status, int32_t value);
    void Send(uint32_t time, int32_t pin, int32_t status, int32_t value);
    void SendStart();
    // The first call's start and the pin changes set since the last call,
    // sent at their frames; the inputs cut among them read 0 from there.
    // Out of line, so that a steady call is short.
    [[gnu::noinline]] void SendChanges(int32_t frames);

    ModuleRecord* m_record = nullptr;
    ModulePins m_pins;
    int32_t m_capacity = 0;
    std::vector<std::unique_ptr<float[]>> m_blocks;  // by pin; audio pins only
    std::vector<std::unique_ptr<char[]>> m_texts;    // by pin; text pins only
    std::vector<AudioInput> m_inputs;
    struct VariableWrite {
        void* variable;
        float* block;
    };
    std::vector<VariableWrite> m_variable_writes;  // made at open
    std::vector<Change> m_changes;  // since the last process, in the order set
    std::vector<int32_t> m_start;   // start values by pin: the value word, for pins set at frame 0
    std::vector<char> m_start_set;  // by pin: a value for the start was set
    std::vector<int32_t> m_outputs;        // the audio outputs
    std::vector<char> m_output_static;     // by pin: an output reported not streaming
    std::vector<float> m_held;             // by pin: an output's value while asleep
    uint32_t m_clock = 0;
    uint32_t m_block_calls = 0;
    bool m_started = false;
    bool m_closed = false;
    bool m_sleep_requested = false;
    bool m_sleeping = false;
    Reports m_reports;
};

}  // namespace se::web
