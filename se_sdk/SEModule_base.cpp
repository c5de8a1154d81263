/*
 * Connects a module instance to its host: requests and blocks come in through two static entries,
 * and calls to the host go out through CallHost. Each entry sets the standard floating-point state
 * before it reaches the instance, then goes to Dispatch or ProcessBlock. Open builds the pin
 * array, and incoming events wait in a list sorted by time. ProcessBlock cuts each block at the
 * event times, so that a change takes effect on its exact frame. The sample clock ties these
 * together: queueing, block processing and event handling all measure against it.
 */
#include "se_sdk/SEModule_base.h"

#include "se_sdk/se_memory.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// `later` is at or after `earlier` on the wrapping 32-bit clock, for times
// within 2^31 frames of each other.
bool NotBefore(uint32_t later, uint32_t earlier) {
    // The unsigned difference wraps and its sign decides: later 5 and earlier 0xFFFFFFFB differ by
    // 10, so 5 counts as after, although it is the smaller number.
    return static_cast<int32_t>(later - earlier) >= 0;
}

}  // namespace

SEModule_base::SEModule_base(HostCallback host)
    : m_host(host),
      m_pins(nullptr),
      m_sample_clock(0),
      m_process(&SEModule_base::EmptyProcess),
      m_events(nullptr) {
    // Cleared first, so that any field not set below reads as zero.
    std::memset(&m_record, 0, sizeof m_record);
    m_record.magic = kModuleMagic;
    m_record.request = &RequestEntry;
    m_record.instance = this;
    m_record.one = 1;
    m_record.block = &BlockEntry;
    m_sample_rate = 44100.0f;
    m_block_size = 1024;
}

SEModule_base::~SEModule_base() {
    ReleasePins();
    // Events still queued go with the instance, and so do the deferred-call
    // records they own; their functions are not called.
    while (m_events != nullptr) {
        SeEvent* next = m_events->next;
        if (m_events->event_type == EventDeferredCall)
            delete reinterpret_cast<DeferredCall*>(m_events->data);
        delete m_events;
        m_events = next;
    }
}

int32_t SEModule_base::RequestEntry(ModuleRecord* record, int32_t code, int32_t index,
                                    int32_t value, void* ptr, float opt) {
    // Declared before the binding, so it is destroyed after it: the binding never points to a
    // scope that has ended.
    se::FloatingPointScope state;
    SEModule_base* instance = FromRecord(record);
    if (code == RequestClose) {
        {
            // The inner braces end the binding while the instance still exists, as the delete
            // below would leave it with a dangling pointer.
            CallerStateBinding binding(instance, &state);
            instance->Dispatch(code, index, value, ptr, opt);
        }
        delete instance;
        return 1;
    }
    CallerStateBinding binding(instance, &state);
    return instance->Dispatch(code, index, value, ptr, opt);
}

void SEModule_base::BlockEntry(ModuleRecord* record, int32_t bufferOffset, int32_t sampleFrames) {
    se::FloatingPointScope state;
    SEModule_base* instance = FromRecord(record);
    CallerStateBinding binding(instance, &state);
    instance->ProcessBlock(bufferOffset, sampleFrames);
}

// Leaves a null pointer and a zero count, so it can run again without harm, as it does from Open
// and then the destructor.
void SEModule_base::ReleasePins() {
    delete[] m_pins;
    m_pins = nullptr;
    m_pin_count = 0;
}

void SEModule_base::OnPinChange(SEPin*) {}
void SEModule_base::Close() {}
void SEModule_base::SetSampleRate(float rate) { m_sample_rate = rate; }
void SEModule_base::SetBlockSize(int32_t size) { m_block_size = size; }
float SEModule_base::SampleRate() { return m_sample_rate; }
int32_t SEModule_base::BlockSize() { return m_block_size; }
bool SEModule_base::GetModuleDescription(ModuleDescription*) { return false; }
// Answering false already for index 0 tells Open that nothing is described, and every pin the host
// counted becomes an idle one.
bool SEModule_base::GetPinDescription(int32_t, PinDescription*) { return false; }
bool SEModule_base::QueryForRequest5(void*) { return false; }
bool SEModule_base::QueryForRequest4(void*) { return false; }
void SEModule_base::OnMessageEvent(uint32_t, int32_t, int16_t) {}
bool SEModule_base::SaveData() { return true; }
void SEModule_base::EmptyProcess(int32_t, int32_t) {}

intptr_t SEModule_base::CallHost(int32_t code, int32_t index, int32_t value, void* ptr,
                                 float opt) {
    // Without a host every call answers 0, so Open then starts at clock 0 with no pins.
    if (m_host == nullptr) return 0;
    if (m_caller_state == nullptr) return m_host(&m_record, code, index, value, ptr, opt);
    m_caller_state->HandBack();
    const intptr_t answer = m_host(&m_record, code, index, value, ptr, opt);
    // Saves the state afresh instead of reusing the earlier copy, since the host may have changed
    // its own during the callback.
    m_caller_state->TakeOver();
    return answer;
}

SEModule_base::CopiedText SEModule_base::CopyPinText(int32_t index, char* buffer,
                                                     int32_t capacity) {
    if (buffer == nullptr || capacity < 1) return {0, true};
    CallHost(HostCopyPinText, index, capacity, buffer);
    // A zero before the last byte ends a text that fitted; otherwise the
    // host filled the buffer, with or without a zero of its own.
    const auto* end = static_cast<const char*>(std::memchr(buffer, '\0', static_cast<size_t>(capacity) - 1));
    // The last byte is left out of the search. With capacity 8, six characters give {6, false},
    // while seven give {7, true} even if the host wrote a zero after them.
    if (end != nullptr) return {static_cast<int32_t>(end - buffer), false};
    buffer[capacity - 1] = '\0';
    return {capacity - 1, true};
}

void SEModule_base::Report(ReportSeverity severity, const char* format, ...) {
    // Tested first, so that a report nobody hears costs no formatting. A longer text is cut to the
    // buffer, which lives only until this method returns.
    if (!ReportsHeard()) return;
    char text[kReportCapacity];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    CallHost(HostReport, 0, severity, text);
}

int32_t SEModule_base::Dispatch(int32_t code, int32_t index, int32_t value, void* ptr,
                                float opt) {
    // This request and the save request are answered ahead of the range test, so they work
    // whatever their codes are.
    if (code == RequestHostFeatures) {
        m_host_features = value;
        return 0;
    }
    if (code == RequestSaveData) return SaveData() ? 1 : 0;
    // The unsigned comparison refuses negative codes as well: -1 becomes 0xFFFFFFFF.
    if (static_cast<uint32_t>(code) > static_cast<uint32_t>(kLastRequestCode)) return 0;
    switch (code) {
        case RequestOpen: Open(); return 0;
        case RequestClose: Close(); return 0;
        case RequestSetSampleRate: SetSampleRate(opt); return 0;
        case RequestSetBlockSize: SetBlockSize(value); return 0;
        case RequestQuery4: return QueryForRequest4(ptr) ? 1 : 0;
        case RequestQuery5: return QueryForRequest5(ptr) ? 1 : 0;
        case RequestPinDescription:
            return GetPinDescription(index, static_cast<PinDescription*>(ptr)) ? 1 : 0;
        case RequestAddEvent: CopyAndAddEvent(static_cast<const SeEventRecord*>(ptr)); return 0;
        case RequestResume: Resume(); return 0;
        case RequestModuleDescription:
            return GetModuleDescription(static_cast<ModuleDescription*>(ptr)) ? 1 : 0;
        case RequestIsIdle: return IsIdle() ? 1 : 0;
        case RequestSdkVersion: return kSdkVersion;
        default: return 0;
    }
}

// ---- Pins ----

SEPin* SEModule_base::Pin(int32_t index) {
    // Checks only that the array exists; the index must already be within the pin count.
    SE_CHECK(m_pins != nullptr, "m_pins != 0");
    return &m_pins[index];
}

void SEModule_base::Open() {
    m_sample_clock = static_cast<uint32_t>(CallHost(HostGetSampleClock));
    int32_t count = static_cast<int32_t>(CallHost(HostGetPinCount));
    // A negative count would become a huge array size in the cast below.
    if (count < 0) count = 0;

    // A second open replaces the pins of the first.
    ReleasePins();
    // Set before the allocation, so that HandleEvent can tell an instance that ran out of memory
    // from one never opened.
    m_opened = true;
    m_pins = NewArrayOrNull<SEPin>(static_cast<size_t>(count));
    if (m_pins == nullptr) return;  // out of memory: an instance without pins
    m_pin_count = count;

    PinDescription desc;
    int32_t i = 0;
    for (;;) {
        // Cleared for every pin, because a description may leave fields unwritten, and they would
        // otherwise keep the previous pin's values.
        std::memset(&desc, 0, sizeof desc);
        if (!GetPinDescription(i, &desc)) break;
        // Stops before the array's end when the module describes more pins than the host counted.
        if (i >= count) break;
        m_pins[i].Init(this, i, desc.datatype, desc.variable);
        ++i;
    }

    // The last description set up decides whether further pins repeat it.
    std::memset(&desc, 0, sizeof desc);
    // With no pin set up this asks for index -1, so GetPinDescription must answer false for a
    // negative index; the cleared record then means no repeat. With three descriptions and five
    // pins, pins 3 and 4 follow pin 2.
    GetPinDescription(i - 1, &desc);
    const bool repeating = (desc.flags & FlagRepeating) != 0;
    for (int32_t k = i; k < count; ++k) {
        if (repeating) {
            m_pins[k].Init(this, k, desc.datatype, nullptr);
        } else {
            // Not described: an idle pin that stores nothing.
            m_pins[k].Init(this, k, kDatatypeNone, nullptr);
            std::memset(&m_pins[k].m_storage, 0, sizeof m_pins[k].m_storage);
        }
    }
}

// ---- Events and block processing ----

void SEModule_base::CopyAndAddEvent(const SeEventRecord* record) {
    // When memory runs out the event is dropped and the host gets no sign of it, as the request
    // answers 0 either way.
    SeEvent* event = new (std::nothrow) SeEvent;
    if (event == nullptr) return;
    // Only the host's record is copied, so SeEvent must begin with the same layout.
    std::memcpy(event, record, sizeof(SeEventRecord));
    event->next = nullptr;
    AddEvent(event);
}

// Takes ownership: the event must come from new, as ProcessBlock or the destructor deletes it.
void SEModule_base::AddEvent(SeEvent* p_event) {
    SE_CHECK(NotBefore(p_event->time_stamp, SampleClock()),
             "p_event->time_stamp >= SampleClock()");
    // Walk past every event not later than the new one, on the clock's scale.
    const uint32_t due = FramesUntil(p_event->time_stamp);
    // Holding the address of the link makes the head no special case. Equal times are walked past,
    // so events for the same frame run in the order they were added.
    SeEvent** link = &m_events;
    while (*link != nullptr && FramesUntil((*link)->time_stamp) <= due) link = &(*link)->next;
    p_event->next = *link;
    *link = p_event;
}

// A block of 256 frames with events at 0 and 100 handles the first at once, runs 100 frames,
// handles the second, then runs the other 156. The routine is looked up again for each run, so one
// installed by a handler serves the rest of the block.
void SEModule_base::ProcessBlock(int32_t bufferOffset, int32_t sampleFrames) {
    SE_CHECK(sampleFrames > 0, "sampleFrames > 0");
    uint32_t current_sample_clock = m_sample_clock;
    const uint32_t end_time = current_sample_clock + static_cast<uint32_t>(sampleFrames);
    for (;;) {
        SeEvent* next_event = m_events;
        if (next_event == nullptr) {
            (this->*m_process)(bufferOffset, sampleFrames);
            m_sample_clock = end_time;
            return;
        }
        SE_CHECK(NotBefore(next_event->time_stamp, current_sample_clock),
                 "next_event->time_stamp >= current_sample_clock");
        const uint32_t until = next_event->time_stamp - current_sample_clock;
        const int32_t n = until < static_cast<uint32_t>(sampleFrames)
                              ? static_cast<int32_t>(until)
                              : sampleFrames;
        if (n != 0) {
            (this->*m_process)(bufferOffset, n);
            current_sample_clock += static_cast<uint32_t>(n);
            // Must advance before the event is handled, because HandleEvent checks that the clock
            // equals the event's time.
            m_sample_clock = current_sample_clock;
            sampleFrames -= n;
            // An event due exactly at the block's end stays queued and is handled first in the
            // next block.
            if (sampleFrames == 0) return;
            bufferOffset += n;
        }
        // Unlinked before it is handled, so a handler may queue further events; one for the same
        // frame runs on the next turn of the loop.
        m_events = next_event->next;
        HandleEvent(next_event);
        delete next_event;
    }
}

void SEModule_base::HandleEvent(SeEvent* e) {
    SE_CHECK(e->time_stamp == SampleClock(), "e->time_stamp == SampleClock()");
    switch (e->event_type) {
        case EventPinChange: {
            // Opened, but the pin array could not be allocated: nothing to change.
            if (m_pins == nullptr && m_opened) return;
            SEPin* pins = Pin(0);  // fails "m_pins != 0" before Open
            // A pin index the host never counted is consumed without effect.
            if (e->data < 0 || e->data >= m_pin_count) return;
            pins[e->data].ApplyValue(e->value1, e->value2);
            return;
        }
        case EventMessage:
            // The low 16 bits are read as signed, so 0xFFFF arrives as -1.
            OnMessageEvent(e->time_stamp, e->value1, static_cast<int16_t>(e->value2 & 0xFFFF));
            return;
        case EventDeferredCall: {
            auto* call = reinterpret_cast<DeferredCall*>(e->data);
            if (call != nullptr) {
                if (call->function != nullptr) call->function(call->argument);
                delete call;
            }
            // The record is gone, so the event keeps no pointer to it.
            e->data = 0;
            return;
        }
        default: return;
    }
}

void SEModule_base::Resume() {
    m_sample_clock = static_cast<uint32_t>(CallHost(HostGetSampleClock));
    for (SeEvent* e = m_events; e != nullptr; e = e->next) {
        // Late events are moved up to the new clock, since ProcessBlock requires that none lies
        // behind it. With the clock at 5000, events at 1200, 4000 and 6000 become 5000, 5000 and
        // 6000, still in order.
        if (!NotBefore(e->time_stamp, m_sample_clock)) e->time_stamp = m_sample_clock;
    }
}
