/*
 * Plays the host for a module instance and checks it against a model of its queue. The Hosts map
 * leads from a record back to its HostedModule, which is how the instance's requests reach Answer.
 * AddEvent hands an event to the instance and then lists it in m_pending; RunBlock runs the
 * instance, compares the frames written and the deferred calls run with that list, drops the
 * handled events and advances both clocks. Open succeeds once and must precede pin changes, and
 * after Close a further Request faults. ByteStream stands apart and turns fuzz bytes into numbers
 * and strings.
 */
#include "FuzzHost.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

namespace fuzz {

void Fault(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz expectation failed: %s, at %s:%d\n", what, file, line);
    std::abort();
}

uint8_t ByteStream::Byte() {
    if (m_left == 0) return 0;
    --m_left;
    return *m_data++;
}

// The low byte is read in its own statement because the operands of | have no fixed order of
// evaluation. The bytes 34 12 give 0x1234; a lone 34 gives 0x0034.
uint16_t ByteStream::Half() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
}

uint32_t ByteStream::Word() {
    const uint32_t low = Half();
    return low | static_cast<uint32_t>(Half()) << 16;
}

std::string ByteStream::Bytes(size_t count) {
    const size_t taken = std::min(count, m_left);
    std::string bytes(reinterpret_cast<const char*>(m_data), taken);
    m_data += taken;
    m_left -= taken;
    return bytes;
}

namespace {

// Output frames that a block must not touch hold this signalling NaN; no
// input sample and no loaded value has its bits.
constexpr uint32_t kUntouched = 0x7FA5A5A5;

// The host whose block call is running: the one a deferred call belongs to.
HostedModule* g_running = nullptr;

// Keyed by record, since that is all Callback receives to identify the instance.
std::map<const ModuleRecord*, HostedModule*>& Hosts() {
    static std::map<const ModuleRecord*, HostedModule*> hosts;
    return hosts;
}

// Checks compare bits because a NaN is unequal even to itself.
uint32_t BitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// `later` is at or after `earlier` on the wrapping clock.
bool NotBefore(uint32_t later, uint32_t earlier) {
    // Holds across the wrap while the two lie less than 2^31 apart: 5 against 0xFFFFFFFB differs
    // by 10, so 5 is the later one.
    return static_cast<int32_t>(later - earlier) >= 0;
}

}  // namespace

HostedModule::HostedModule(MemoryFiles& files, uint32_t host_clock, int32_t pin_count)
    : m_module(new (std::nothrow) Module(&Callback)),
      m_record(nullptr),
      m_host_clock(host_clock),
      m_pin_count(pin_count),
      m_files(files) {
    FUZZ_EXPECT(m_module != nullptr);
    m_record = m_module->Record();
    FUZZ_EXPECT(m_record->magic == kModuleMagic && m_record->instance == m_module);
    // Has to stand before the first request: Callback faults on a record it can't find here.
    Hosts()[m_record] = this;
    m_module->m_data_file.UseFiles(files);

    ModuleDescription module{};
    FUZZ_EXPECT(Request(RequestModuleDescription, 0, 0, &module) == 1);
    FUZZ_EXPECT(module.name != nullptr && module.unique_id != nullptr && module.about != nullptr);
    // The first index not answered with 1 ends the list. The check inside the loop stops an
    // instance that describes too many pins, the one after it catches too few.
    for (int32_t index = 0;; ++index) {
        PinDescription pin{};
        if (Request(RequestPinDescription, index, 0, &pin) != 1) break;
        FUZZ_EXPECT(pin.name != nullptr);
        m_described.push_back(pin);
        FUZZ_EXPECT(index < kDescribedPins);
    }
    FUZZ_EXPECT(m_described.size() == kDescribedPins);
    m_samples.resize(m_described.size());
    m_texts.resize(m_described.size());
    for (size_t pin = 0; pin < m_described.size(); ++pin) {
        if (m_described[pin].datatype == DatatypeAudio) m_samples[pin].assign(kBlockFrames, 0.0f);
        if (m_described[pin].datatype == DatatypeText && m_described[pin].default_text != nullptr)
            m_texts[pin] = m_described[pin].default_text;
    }
}

HostedModule::~HostedModule() { Close(); }

size_t HostedModule::Slot(int32_t pin) const {
    FUZZ_EXPECT(pin >= 0 && static_cast<size_t>(pin) < m_described.size());
    return static_cast<size_t>(pin);
}

// Closing removes the map entry and clears m_record before the call, so a callback sent during the
// close faults, as does any later Request. The local copy of the pointer still carries the call
// itself.
int32_t HostedModule::Request(int32_t code, int32_t index, int32_t value, void* ptr,
                              float opt) {
    FUZZ_EXPECT(m_record != nullptr);
    ModuleRecord* record = m_record;
    if (code == RequestClose) {
        Hosts().erase(record);
        m_record = nullptr;
    }
    return record->request(record, code, index, value, ptr, opt);
}

// Events queued before the open are stamped on the instance's own clock, which Open then moves to
// the host's. With the host at 100, an event stamped 40 forbids the open and one stamped 100
// allows it.
bool HostedModule::CanOpen() const {
    return !m_opened && std::all_of(m_pending.begin(), m_pending.end(), [this](const PendingEvent& event) {
        return NotBefore(event.time, m_host_clock);
    });
}

bool HostedModule::EventsNear(uint32_t clock) const {
    return std::all_of(m_pending.begin(), m_pending.end(), [clock](const PendingEvent& event) {
        const int32_t distance = static_cast<int32_t>(event.time - clock);
        // Two events that both pass are less than 2^31 apart, so their signed difference still
        // orders them.
        return distance > -(1 << 30) && distance < (1 << 30);
    });
}

void HostedModule::Open() {
    FUZZ_EXPECT(CanOpen());
    // Set before the request, so that requests sent while the instance opens pass the m_opened
    // checks in Answer.
    m_opened = true;
    m_clock = m_host_clock;
    FUZZ_EXPECT(Request(RequestOpen) == 0);
    FUZZ_EXPECT(m_module->SampleClock() == m_clock);
    // A negative count from the host must be taken as 0 pins.
    FUZZ_EXPECT(m_module->PinCount() == std::max(m_pin_count, 0));
}

// Does nothing the second time, so the destructor may follow an explicit call. Instance() must not
// be used afterwards, as m_module is null.
void HostedModule::Close() {
    if (m_record == nullptr) return;
    FUZZ_EXPECT(Request(RequestClose) == 1);
    m_module = nullptr;
    FUZZ_EXPECT(m_files.OpenHandles() == 0);
}

void HostedModule::Resume(uint32_t clock) {
    m_host_clock = clock;
    m_clock = clock;
    FUZZ_EXPECT(Request(RequestResume) == 0);
    FUZZ_EXPECT(m_module->SampleClock() == m_clock);
    // Raising the stale times keeps the list sorted: at clock 100, times 90, 95 and 120 become
    // 100, 100 and 120.
    for (PendingEvent& event : m_pending)
        if (!NotBefore(event.time, m_clock)) event.time = m_clock;
    CheckIdleAnswer();
}

void HostedModule::AddEvent(int32_t type, int32_t value1, int32_t value2, intptr_t data,
                            uint32_t delay) {
    FUZZ_EXPECT(type != EventPinChange || m_opened);
    SeEventRecord event{m_clock + delay, type, value1, value2, data};
    FUZZ_EXPECT(Request(RequestAddEvent, 0, 0, &event) == 0);
    const uint32_t due = event.time_stamp - m_clock;
    // Distances from the clock sort correctly across the wrap. Only a strictly later event stops
    // the search, so with distances 10, 20 and 30 queued, a new 20 goes just before the 30, behind
    // its equal.
    const auto later = std::find_if(m_pending.begin(), m_pending.end(), [this, due](const PendingEvent& queued) {
        return queued.time - m_clock > due;
    });
    m_pending.insert(later, PendingEvent{event.time_stamp, type, m_next_sequence++});
}

void HostedModule::PinChange(int32_t pin, int32_t status, int32_t value, uint32_t delay) {
    AddEvent(EventPinChange, status, value, pin, delay);
}

// The argument is the sequence number that AddEvent is about to give the entry, and OnDeferredCall
// finds the entry by it. No other event may be queued between the two steps.
void HostedModule::DeferredCallEvent(uint32_t delay) {
    // The instance releases the record with its own delete.
    auto* call = new DeferredCall{static_cast<intptr_t>(m_next_sequence), &RunDeferred};
    AddEvent(EventDeferredCall, 0, 0, reinterpret_cast<intptr_t>(call), delay);
}

void SE_CDECL HostedModule::RunDeferred(intptr_t argument) {
    // The function receives only its argument, so g_running supplies the host; a call outside a
    // block finds it null and faults.
    FUZZ_EXPECT(g_running != nullptr);
    g_running->OnDeferredCall(static_cast<uint64_t>(argument));
}

void HostedModule::OnDeferredCall(uint64_t sequence) {
    const auto call = std::find_if(m_pending.begin(), m_pending.end(), [sequence](const PendingEvent& event) {
        return event.sequence == sequence;
    });
    FUZZ_EXPECT(call != m_pending.end() && call->type == EventDeferredCall && !call->ran);
    FUZZ_EXPECT(call->time == m_module->SampleClock());
    for (auto earlier = m_pending.begin(); earlier != call; ++earlier)
        FUZZ_EXPECT(earlier->type != EventDeferredCall || earlier->ran);
    // The entry stays listed until the block ends, where RunBlock compares this flag with the
    // events that were due.
    call->ran = true;
}

void HostedModule::RunBlock(int32_t offset, int32_t frames) {
    // Subtracting keeps the test free of the overflow that offset + frames could have.
    FUZZ_EXPECT(frames > 0 && offset >= 0 && offset <= kBlockFrames - frames);
    std::vector<float>& output = m_samples[PinOutput];
    std::fill(output.begin(), output.end(), std::bit_cast<float>(kUntouched));
    const std::vector<float> input_before = m_samples[PinInput];
    const std::vector<float> next_before = m_samples[PinNext];
    for (size_t pin = 0; pin < m_described.size(); ++pin) {
        if (m_described[pin].datatype != DatatypeAudio || m_described[pin].variable == nullptr)
            continue;
        float* block = m_samples[pin].data();
        // Stores the block's address in the instance's pin variable. Pins without one are skipped
        // here; Answer gives out the address on HostGetPinBuffer.
        std::memcpy(m_described[pin].variable, &block, sizeof block);
    }

    g_running = this;
    m_record->block(m_record, offset, frames);
    g_running = nullptr;

    // The inputs are the host's; the run writes Output on its own frames only,
    // every one of them once the instance is open, ending on the front value.
    FUZZ_EXPECT(std::memcmp(input_before.data(), m_samples[PinInput].data(),
                            input_before.size() * sizeof(float)) == 0);
    FUZZ_EXPECT(std::memcmp(next_before.data(), m_samples[PinNext].data(),
                            next_before.size() * sizeof(float)) == 0);
    const auto end = offset + frames;
    for (int32_t frame = 0; frame < kBlockFrames; ++frame) {
        const bool inside = frame >= offset && frame < end;
        const bool untouched = BitsOf(output[static_cast<size_t>(frame)]) == kUntouched;
        // Inside the run, a frame must have changed if the instance is open and must keep the mark
        // if it is not.
        FUZZ_EXPECT(inside ? untouched != m_opened : untouched);
    }
    if (m_opened) {
        FUZZ_EXPECT(BitsOf(output[static_cast<size_t>(end - 1)]) ==
                    BitsOf(m_module->m_output_value));
    }

    const uint32_t start = m_clock;
    // Moves the events due in this block to the back, keeping the order within both groups. From
    // clock 1000 with 64 frames, time 1063 is handled and 1064 stays. This needs m_clock before it
    // advances.
    const auto handled = std::stable_partition(
        m_pending.begin(), m_pending.end(), [start, frames](const PendingEvent& event) {
            return event.time - start >= static_cast<uint32_t>(frames);
        });
    for (auto event = m_pending.begin(); event != m_pending.end(); ++event) {
        const bool was_handled = event >= handled;
        // A deferred call must have run if it was due, and must not have run early.
        FUZZ_EXPECT(event->type != EventDeferredCall || event->ran == was_handled);
    }
    m_pending.erase(handled, m_pending.end());
    m_clock += static_cast<uint32_t>(frames);
    m_host_clock += static_cast<uint32_t>(frames);

    FUZZ_EXPECT(m_module->SampleClock() == m_clock);
    FUZZ_EXPECT(m_files.OpenHandles() == 0);
    CheckQueue();
    CheckIdleAnswer();
}

void HostedModule::CheckQueue() const {
    const Module& m = *m_module;
    // Without slots there are no indices to check.
    if (m.m_slots == nullptr) return;
    FUZZ_EXPECT(m.m_length >= 1);
    FUZZ_EXPECT(m.m_write >= 0 && m.m_write < m.m_length);
    FUZZ_EXPECT(m.m_read >= 0 && m.m_read < m.m_length);
}

void HostedModule::CheckIdleAnswer() {
    FUZZ_EXPECT(Request(RequestIsIdle) == (m_pending.empty() ? 1 : 0));
}

intptr_t SE_CDECL HostedModule::Callback(ModuleRecord* record, int32_t code, int32_t index,
                                         int32_t value, void* ptr, float opt) {
    const auto host = Hosts().find(record);
    FUZZ_EXPECT(host != Hosts().end());
    return host->second->Answer(code, index, value, ptr, opt);
}

intptr_t HostedModule::Answer(int32_t code, int32_t index, int32_t value, void* ptr,
                              float opt) {
    FUZZ_EXPECT(opt == 0.0f);
    // The host's pin count is the caller's choice and may differ from the number of described
    // pins, so both limits are tested.
    const bool counted = index >= 0 && index < m_pin_count;
    const bool described = index >= 0 && static_cast<size_t>(index) < m_described.size();
    const int32_t datatype = described ? m_described[static_cast<size_t>(index)].datatype : -1;
    switch (code) {
        case HostSetPinStatus:
            FUZZ_EXPECT(m_opened && counted && described);
            FUZZ_EXPECT(m_described[static_cast<size_t>(index)].direction == DirectionOutput);
            FUZZ_EXPECT(value == StatusStatic || value == StatusStreaming);
            // For this request ptr carries a time stamp, not an address.
            FUZZ_EXPECT(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ptr)) ==
                        m_module->SampleClock());
            // Reported while a pin change is handled, at that change's time.
            FUZZ_EXPECT(std::any_of(m_pending.begin(), m_pending.end(), [this](const PendingEvent& event) {
                return event.type == EventPinChange && event.time == m_module->SampleClock();
            }));
            return 0;
        case HostTextPinUpdate:
            FUZZ_EXPECT(m_opened && counted && datatype == DatatypeText);
            return 0;
        case HostGetSampleClock:
            return static_cast<intptr_t>(m_host_clock);
        case HostGetPinBuffer:
            FUZZ_EXPECT(counted && datatype == DatatypeAudio);
            return reinterpret_cast<intptr_t>(m_samples[static_cast<size_t>(index)].data());
        case HostSleep:
            // The instance's own state is asked because m_pending still lists the events of the
            // running block.
            FUZZ_EXPECT(m_opened && m_module->IsIdle());
            return 0;
        case HostGetPinCount:
            return m_pin_count;
        case HostCopyPinText: {
            FUZZ_EXPECT(m_opened && counted && datatype == DatatypeText);
            FUZZ_EXPECT(value == kFileNameCapacity && ptr == m_module->m_file_name);
            const std::string& text = m_texts[static_cast<size_t>(index)];
            // Cuts a long text to leave room for the terminator.
            const size_t length = std::min(text.size(), static_cast<size_t>(value) - 1);
            std::memcpy(ptr, text.data(), length);
            static_cast<char*>(ptr)[length] = '\0';
            return 1;
        }
        default:
            Fault("a host request with an unknown code", __FILE__, __LINE__);
    }
}

}  // namespace fuzz
