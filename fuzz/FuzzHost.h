// A host for queue module instances linked into a fuzz target.
//
// It drives an instance only through the record's two entries, as a host
// does, answers the instance's requests, and checks everything it can see
// against the protocol: every request the instance sends, the requests'
// answers, the idle answer against its own model of the queued events, and
// the Output frames a block may and must write. A failed check ends the
// process through Fault, so libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MemoryFiles.h"
#include "module/Module.h"

namespace fuzz {

// Reports a broken expectation and aborts.
[[noreturn]] void Fault(const char* what, const char* file, int line);

#define FUZZ_EXPECT(condition) \
    ((condition) ? static_cast<void>(0) : ::fuzz::Fault(#condition, __FILE__, __LINE__))

// Reads a fuzz input from the front, so that seed inputs can be written by
// hand: a missing byte reads as 0.
class ByteStream {
public:
    ByteStream(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}
    bool Empty() const { return m_left == 0; }
    size_t Left() const { return m_left; }
    uint8_t Byte();
    uint16_t Half();  // little-endian
    uint32_t Word();  // little-endian
    // Up to `count` bytes, fewer at the end of the input.
    std::string Bytes(size_t count);

private:
    const uint8_t* m_data;
    size_t m_left;
};

class HostedModule {
public:
    static constexpr int32_t kBlockFrames = 4096;
    static constexpr int32_t kDescribedPins = kModulePinCount;

    // Creates an instance (as `main` does) whose data file goes to `files`,
    // reads its descriptions and checks them. `pin_count` is what the host
    // will answer to HostGetPinCount.
    HostedModule(MemoryFiles& files, uint32_t host_clock, int32_t pin_count);
    ~HostedModule();  // closes the instance if still open
    HostedModule(const HostedModule&) = delete;
    HostedModule& operator=(const HostedModule&) = delete;

    Module& Instance() { return *m_module; }
    bool IsOpened() const { return m_opened; }
    bool IsClosed() const { return m_record == nullptr; }
    // The instance's clock: its own from 0 until the open, then the host's.
    uint32_t Clock() const { return m_clock; }
    uint32_t HostClock() const { return m_host_clock; }
    // An open now leaves no queued event behind the clock the host answers.
    bool CanOpen() const;
    // Every queued event lies within 2^30 frames of `clock`, on either side,
    // so that a resume to it keeps their order on the wrapping clock.
    bool EventsNear(uint32_t clock) const;
    int32_t PinCount() const { return m_pin_count; }

    int32_t Request(int32_t code, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
    void Open();
    void Close();
    // The host's clock moves to `clock`, then RequestResume.
    void Resume(uint32_t clock);

    // Queues an event `delay` frames after the instance's clock.
    void AddEvent(int32_t type, int32_t value1, int32_t value2, intptr_t data, uint32_t delay);
    void PinChange(int32_t pin, int32_t status, int32_t value, uint32_t delay);
    // The text HostCopyPinText delivers for `pin` from now on.
    void SetText(int32_t pin, const std::string& text) { m_texts[Slot(pin)] = text; }
    // A deferred call whose function checks that it runs once, at its time.
    void DeferredCallEvent(uint32_t delay);

    // The host's sample block of a described audio pin.
    std::vector<float>& Samples(int32_t pin) { return m_samples[Slot(pin)]; }
    // One block call; checks the Output frames, the idle answer and the
    // queue's indices afterwards.
    void RunBlock(int32_t offset, int32_t frames);

    // Events the model expects to be still queued.
    size_t PendingEvents() const { return m_pending.size(); }

private:
    static void SE_CDECL RunDeferred(intptr_t argument);
    static intptr_t SE_CDECL Callback(ModuleRecord* record, int32_t code, int32_t index,
                                      int32_t value, void* ptr, float opt);
    intptr_t Answer(int32_t code, int32_t index, int32_t value, void* ptr, float opt);
    size_t Slot(int32_t pin) const;
    void CheckQueue() const;
    void CheckIdleAnswer();

    Module* m_module;
    ModuleRecord* m_record;  // null once closed
    bool m_opened = false;
    uint32_t m_clock = 0;
    uint32_t m_host_clock;
    int32_t m_pin_count;
    std::vector<PinDescription> m_described;
    std::vector<std::vector<float>> m_samples;  // by described pin; empty unless audio
    std::vector<std::string> m_texts;           // by described pin
    struct PendingEvent {
        uint32_t time;
        int32_t type;
        uint64_t sequence;  // order of arrival
        bool ran = false;   // deferred calls: the function was called
    };
    // A deferred call runs once, at its time, after every deferred call
    // that stands before it in the queue.
    void OnDeferredCall(uint64_t sequence);

    MemoryFiles& m_files;
    // The events that should still be queued, in the order of handling: by
    // time, equal times in order of arrival; a resume raises stale ones to
    // the clock in place.
    std::vector<PendingEvent> m_pending;
    uint64_t m_next_sequence = 0;
};

}  // namespace fuzz
