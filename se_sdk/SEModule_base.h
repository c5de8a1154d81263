// The module kit: the C++ layer over the host protocol of se_protocol.h.
//
// A module derives from SEModule_base and overrides what it needs; every
// virtual operation below has a harmless default. The request and block
// entries are the only places that turn the host's record back into an
// instance (FromRecord, private to the kit). Instances are neither copyable
// nor movable: the address of their embedded record is their identity in the
// host.
#pragma once

#include <cstdint>

#include "se_sdk/FloatingPointState.h"
#include "se_sdk/SEPin.h"
#include "se_sdk/SeEvent.h"
#include "se_sdk/se_check.h"
#include "se_sdk/se_protocol.h"

// On entries the host calls: on i686 the function realigns its stack, since
// the Windows x86 convention promises only 4-byte alignment at a call, and
// the compiler keeps SSE values on the stack with 16-byte aligned moves.
#if defined(__i386__)
#define SE_HOST_ENTRY __attribute__((force_align_arg_pointer))
#else
#define SE_HOST_ENTRY
#endif

class SEModule_base {
public:
    using ProcessRoutine = void (SEModule_base::*)(int32_t bufferOffset, int32_t sampleFrames);

    explicit SEModule_base(HostCallback host);
    SEModule_base(const SEModule_base&) = delete;
    SEModule_base& operator=(const SEModule_base&) = delete;

    // ---- The virtual operations ----
    // Each says what it is: [override] a module overrides it where it needs
    // to; [kit] the kit's machinery, which a module leaves alone; [service]
    // a module calls it. Beside each, what the kit's own does. No host sees
    // the virtual table: a host reaches an instance only through the two
    // entries of its record, and every module library links its own copy of
    // the kit, so the order below binds nothing outside one library; it is
    // the kit's own, kept as it has always been.
    virtual void OnPinChange(SEPin* pin);                                   // [override] nothing
    virtual ~SEModule_base();                                               // [override] releases pins and events
    virtual void ProcessBlock(int32_t bufferOffset, int32_t sampleFrames);  // [kit] runs the routine between events
    virtual int32_t Dispatch(int32_t code, int32_t index, int32_t value, void* ptr,
                             float opt);                                    // [kit] each request to its operation
    virtual void Open();                                                    // [override] clock, pins; an override calls it first
    virtual void Close();                                                   // [override] nothing
    virtual void SetSampleRate(float rate);                                 // [kit] stores it unchanged
    virtual void SetBlockSize(int32_t size);                                // [kit] stores it unchanged
    virtual float SampleRate();                                             // [service] the rate stored, 44100 until set
    virtual int32_t BlockSize();                                            // [service] the size stored, 1024 until set
    virtual void HandleEvent(SeEvent* e);                                   // [kit] a queued event at its time
    virtual bool GetModuleDescription(ModuleDescription* desc);             // [override] false, writes nothing
    virtual bool GetPinDescription(int32_t index, PinDescription* desc);    // [override] false, writes nothing; see se_sdk/PinTable.h
    virtual bool QueryForRequest5(void* ptr);                               // [override] false
    virtual bool QueryForRequest4(void* ptr);                               // [override] false
    virtual void Resume();                                                  // [kit] re-reads the clock
    virtual void OnMessageEvent(uint32_t time_stamp, int32_t value, int16_t value2);  // [override] nothing
    // RequestSaveData: writes now what the module keeps in its file, as its
    // Close would; true when it is there, or there is nothing to keep.
    virtual bool SaveData();                                                // [override] true: nothing to keep

    // ---- Services a module calls ----
    // The host's request function, or 0 when there is none. For the length
    // of the call the host has its own floating-point state back.
    intptr_t CallHost(int32_t code, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    // [guide:copy-pin-text]
    // A text pin's current text, copied by the host into `buffer`, which
    // ends with a zero in every case. The host's answer tells nothing, so a
    // text that fills the buffer counts as cut: it may have been longer.
    struct CopiedText {
        int32_t length;  // bytes before the terminating zero
        bool cut;        // the buffer is full: the text may be longer
    };
    CopiedText CopyPinText(int32_t index, char* buffer, int32_t capacity);
    // [guide:end]

    // [guide:report]
    // Tells the user of a problem in words, through the host, eg:
    // Report(ReportError, "could not read %s: %s", name, reason). The text
    // is formatted as printf does into a buffer of kReportCapacity bytes
    // (a longer one is cut) and nothing is allocated, so a report may be
    // made in a block, at a pin change. Only a host that takes reports
    // (RequestHostFeatures) gets it; for any other, the Windows host's,
    // Report does nothing at all, not even the formatting, and a module
    // that has work of its own to do for a report asks ReportsHeard first.
    // [in-call or in-block; never from the constructor]
    static constexpr int32_t kReportCapacity = 512;
    bool ReportsHeard() const { return (m_host_features & HostFeatureReports) != 0; }
    __attribute__((format(printf, 3, 4))) void Report(ReportSeverity severity, const char* format, ...);
    // [guide:end]

    // The pins the host counted, from Open on (a failed check before).
    SEPin* Pin(int32_t index);
    int32_t PinCount() const { return m_pin_count; }
    // The time of the next frame to produce; an event's time while it is handled.
    uint32_t SampleClock() const { return m_sample_clock; }
    // No event is queued.
    bool IsIdle() const { return m_events == nullptr; }

protected:
    // Installs the block routine that runs from now on, eg:
    // SetProcess(SE_ROUTINE(MyModule::ProcessStatic)).
    void SetProcess(ProcessRoutine routine) { m_process = routine; }
    // The routine before a module installs one: produces nothing.
    void EmptyProcess(int32_t bufferOffset, int32_t sampleFrames);

public:
    // ---- The kit's machinery: for SE_MODULE_MAIN, and for tests that link
    // a module into the program that hosts it ----
    ModuleRecord* Record() { return &m_record; }
    ProcessRoutine CurrentProcess() const { return m_process; }
    // Queues a copy of the host's event record; an event that cannot be
    // allocated is dropped.
    void CopyAndAddEvent(const SeEventRecord* record);
    // Inserts by time; equal stamps keep their order of arrival.
    void AddEvent(SeEvent* p_event);

protected:
    // The kit's state. No host sees it (the host sees only m_record), so its
    // order is the kit's own. A module reads it through the services above.
    HostCallback m_host;
    ModuleRecord m_record;
    float m_sample_rate;
    int32_t m_block_size;
    SEPin* m_pins;
    uint32_t m_sample_clock;
    ProcessRoutine m_process;
    SeEvent* m_events;

private:
    // The instance whose record this is; for the two entries alone.
    static SEModule_base* FromRecord(ModuleRecord* record) {
        return static_cast<SEModule_base*>(record->instance);
    }
    // The record's two entries: the only places that turn the host's record
    // back into an instance, each in the kit's floating-point state.
    SE_HOST_ENTRY static int32_t SE_CDECL RequestEntry(ModuleRecord* record, int32_t code,
                                                       int32_t index, int32_t value, void* ptr,
                                                       float opt);
    SE_HOST_ENTRY static void SE_CDECL BlockEntry(ModuleRecord* record, int32_t bufferOffset,
                                                  int32_t sampleFrames);
    // Makes `state` the one CallHost hands back while the instance handles
    // one call from the host; the one before it is current again at the end
    // (a host may call an instance from within its callback).
    class CallerStateBinding {
    public:
        CallerStateBinding(SEModule_base* instance, se::FloatingPointScope* state)
            : m_instance(instance), m_outer(instance->m_caller_state) {
            instance->m_caller_state = state;
        }
        ~CallerStateBinding() { m_instance->m_caller_state = m_outer; }
        CallerStateBinding(const CallerStateBinding&) = delete;
        CallerStateBinding& operator=(const CallerStateBinding&) = delete;

    private:
        SEModule_base* m_instance;
        se::FloatingPointScope* m_outer;
    };

    void ReleasePins();
    // Frames from the clock to `time`, on the wrapping clock.
    uint32_t FramesUntil(uint32_t time) const { return time - m_sample_clock; }

    int32_t m_pin_count = 0;
    bool m_opened = false;
    // The host's state saved by the entry now running; null outside calls
    // from the host (in the constructor, which SE_MODULE_MAIN's scope covers).
    se::FloatingPointScope* m_caller_state = nullptr;
    // The HostFeature bits of the last RequestHostFeatures; none until then.
    int32_t m_host_features = 0;
};

// Installs a module's own block routine, e.g. SetProcess(SE_ROUTINE(Module::ProcessStatic)).
#define SE_ROUTINE(member) static_cast<SEModule_base::ProcessRoutine>(&member)
