// The host protocol of this module kit, complete in one header.
//
// Everything that crosses between the host and a module instance is declared
// here: the record the host sees, the two entries in it, the host callback,
// the request codes in both directions, the description records, the event
// record and the pin codes, with when each call comes, on which thread, who
// owns what, and the checks the kit makes of the host. A host author needs
// nothing else.
//
// Layout. The host is 32-bit: every field is a little-endian 32-bit word and
// addresses are 32 bits wide. The sizes are asserted at compile time on
// 32-bit targets (i386 Linux and 32-bit Windows alike). On 64-bit targets
// (used for native testing only) the records keep their fields in the same
// order; fields that hold an address widen to pointer size and take natural
// alignment, every other field stays 32 bits:
//   ModuleRecord     128 bytes: magic@0 request@8 reserved@16 instance@40
//                    reserved@48 one@52 block@56 reserved@64
//   PinDescription    48 bytes: variable@0 direction@8 datatype@12 name@16
//                    default@24 extra@32 flags@40 last@44
//   ModuleDescription 24 bytes: name@0 unique_id@8 about@16
//   SeEventRecord     24 bytes: time_stamp@0 event_type@4 value1@8 value2@12
//                    data@16 (data is address-sized)
//   DeferredCall      16 bytes: argument@0 function@8 (argument is
//                    address-sized so that it can carry an address)
//
// Calling convention: every function that crosses the boundary is cdecl.
// The host may call with any floating-point state of its own (flush-to-zero,
// another rounding, unmasked exceptions, x87 precision) and, on 32-bit
// Windows, with the stack aligned to 4 bytes only: the kit's entries realign
// the stack, run the module in the standard state, and give the host its own
// state back on return and for the length of every host request.
//
// ---- Threads ----------------------------------------------------------------
// The kit creates no thread and takes no lock. The tags below say where a
// call comes from:
//   [host-thread]   any thread of the host, but one call at a time per
//                   instance: the host never enters one instance from two
//                   threads at once. Instances share nothing, so different
//                   instances may run on different threads at the same time.
//   [audio-thread]  the thread on which the host asks for blocks, inside its
//                   deadline; a host may send RequestAddEvent, RequestResume
//                   and RequestIsIdle from it too.
//   [in-block]      inside the block entry, on the audio thread: in a run of
//                   the block routine, or between two runs where an event is
//                   handled (SampleClock() is then the event's time).
//   [in-call]       a host request: sent only while a call of the host into
//                   the instance runs, on that call's thread (the kit sends
//                   none from the constructor, and a module's must not).
//                   A host that calls the instance again from within such a
//                   request gets the floating-point state right for both
//                   calls; nothing else is promised for the nested call.
//
// ---- The life of an instance -------------------------------------------------
//   1. `main`: the host calls the library's one export once per instance it
//      places and gets the address of the instance's record (null: no
//      memory). The kit sends no host request and allocates nothing but
//      the instance.
//   2. Described and configured, in any order and as often as the host likes,
//      before and after the open: RequestModuleDescription,
//      RequestPinDescription, RequestSdkVersion, RequestSetSampleRate,
//      RequestSetBlockSize. The answers of the descriptions never change.
//   3. RequestOpen: the kit asks HostGetSampleClock and HostGetPinCount, then
//      HostGetPinBuffer once for each audio pin the table gives no variable;
//      the module's Open then installs its block routine.
//   4. Running, in whatever order the host sends them: RequestAddEvent, the
//      block entry, RequestResume, RequestIsIdle. Pin-change events are
//      handled in blocks after RequestOpen (before it the check
//      "m_pins != 0" fails); a block before RequestOpen runs the empty
//      routine and only advances the sample clock.
//   5. RequestClose: the module's Close runs (the queue saves its data file
//      there), then the instance is destroyed within the same call, with the
//      events still queued; the host must not use the record afterwards.
//   The kit enforces no other order: each request is carried out when it
//   comes. A second RequestOpen replaces the pins of the first.
//
// ---- The checks the kit makes of the host ----------------------------------
// A failed check ends the host's process at once with exit code 3, after the
// message
//     Assertion failed: <condition>, file <path>, line <n>
// (<path> relative to the sources, eg: se_sdk/SEModule_base.cpp) and then
//     Abnormal program termination
// on Windows each in a modal stop-icon message box with no owner window,
// titled with the host program's file name; on POSIX as two lines on standard
// error. The conditions, by their exact texts:
//   "p_event->time_stamp >= SampleClock()"
//        RequestAddEvent: an event stamped before the instance's clock.
//   "sampleFrames > 0"
//        the block entry: a block of 0 or fewer frames.
//   "next_event->time_stamp >= current_sample_clock"
//        the block entry, for each event reached: a queued event that fell
//        behind the clock.
//   "e->time_stamp == SampleClock()"
//        handling an event at any other time than its own.
//   "m_pins != 0"
//        a pin change handled before RequestOpen built the pins.
// Times compare on the wrapping 32-bit clock: a stamp counts as not before
// the clock when it is less than 2^31 frames ahead of it. Nothing else is
// checked: a pin change for an index outside the host's pin count, and an
// event of an unknown type, are consumed at their time without effect.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define SE_CDECL __cdecl
#elif defined(__i386__)
#define SE_CDECL __attribute__((cdecl))
#else
#define SE_CDECL
#endif

struct ModuleRecord;

// The host's request function, handed to `main`; it may be null, and then
// every host request answers 0. Answers a 32-bit word on 32-bit targets; on
// 64-bit it is wide enough for the address that HostGetPinBuffer answers.
// [called by the instance, in-call]
using HostCallback = intptr_t(SE_CDECL*)(ModuleRecord* record, int32_t code, int32_t index,
                                          int32_t value, void* ptr, float opt);

// Request entry: the host's requests to an instance (RequestOpen ...).
// [host-thread]
using RequestEntry = int32_t(SE_CDECL*)(ModuleRecord* record, int32_t code, int32_t index,
                                         int32_t value, void* ptr, float opt);

// Block entry: produce `sampleFrames` frames starting at index `bufferOffset`
// of the pins' sample blocks, handling each queued event at its time. The
// kit's own work in a block allocates nothing (it deletes each event it has
// handled); a module's block routine must not allocate, touch a file or
// wait. Handling a pin change (OnPinChange) may: the queue loads its file
// and resizes there. [audio-thread]
using BlockEntry = void(SE_CDECL*)(ModuleRecord* record, int32_t bufferOffset,
                                   int32_t sampleFrames);

// The exported function `main` has this type: one instance per call, the
// address of its record as the answer, or null when none could be created.
// [host-thread; any number of calls, each instance independent]
using ModuleMainFunction = ModuleRecord*(SE_CDECL*)(HostCallback host);

inline constexpr int32_t kModuleMagic = 0x08891089;  // bytes 89 10 89 08

// The record the host sees, embedded in the instance and written once while
// the instance is constructed; it lives exactly as long as the instance.
// Only `instance` is ever read back by the kit.
struct ModuleRecord {
    int32_t magic;             // kModuleMagic
    RequestEntry request;      // the request entry
    int32_t reserved1[6];      // zero
    void* instance;            // the instance (its SEModule_base); both entries find it here
    int32_t reserved2;         // zero
    int32_t one;               // the value 1
    BlockEntry block;          // the block entry
    int32_t reserved3[15];     // zero
};

// Requests from the host to an instance (`code` of the request entry), all
// [host-thread]. Unnamed arguments are ignored; a code outside 0..11 that is
// not one of the kit's extensions below, negative ones included, answers 0
// and changes nothing. Pointers are not tested: the host passes a valid
// record where one is named.
enum RequestCode : int32_t {
    // Build the pins (life, step 3); answers 0. Sends HostGetSampleClock,
    // HostGetPinCount and HostGetPinBuffer.
    RequestOpen = 0,
    // Close, then the instance is destroyed within the call; the entry
    // answers 1. The last request the record may receive.
    RequestClose = 1,
    // opt: the sample rate, stored unchanged (any bits, NaN and 0 included;
    // 44100 until set); answers 0. At any time.
    RequestSetSampleRate = 2,
    // value: the block size, stored unchanged (0 and negative included; 1024
    // until set); answers 0. At any time.
    RequestSetBlockSize = 3,
    // Two questions whose meaning is the host's own: the kit knows no more
    // of them than their codes, and never reads the host data that ptr
    // points to. It answers 0 (false) through QueryForRequest4/5, which
    // neither the queue module nor the examples override; a module that
    // does answers 1 for true.
    RequestQuery4 = 4,
    RequestQuery5 = 5,
    // index: pin, ptr: the host's PinDescription to fill, which the kit does
    // not clear first; answers 1 when the module describes the pin, else 0
    // with the record left as it was. At any time.
    RequestPinDescription = 6,
    // ptr: SeEventRecord, copied into a queued event before the call returns
    // (one allocation and a walk of the queue; an event that cannot be
    // allocated is dropped); answers 0. The stamp must not be before
    // SampleClock().
    RequestAddEvent = 7,
    // Re-read the sample clock (HostGetSampleClock) after the host paused the
    // instance; queued events behind it move up to it, in their order, and
    // are handled before the next block's first frame; answers 0.
    RequestResume = 8,
    // ptr: ModuleDescription to fill; answers 1/0 (0: not described, record
    // left as it was). At any time.
    RequestModuleDescription = 9,
    // Answers 1 when no event is queued, else 0.
    RequestIsIdle = 10,
    // Answers kSdkVersion, at any time, before the open too.
    RequestSdkVersion = 11,
};
inline constexpr int32_t kLastRequestCode = RequestSdkVersion;
inline constexpr int32_t kSdkVersion = 1000;

// The kit's own extensions of the requests, from kKitRequestBase up: sent by
// the kit's own hosts (the LV2 adapter), never by the Windows host, so a
// module's behaviour there does not depend on them. Any other code from the
// base up answers 0 and changes nothing, as an unknown code does.
inline constexpr int32_t kKitRequestBase = 0x53450000;
enum KitRequestCode : int32_t {
    // Write your data to your file now, as close would: the host is about to
    // copy the file (an LV2 host saving its session). Answers 1 when the data
    // is safely in the file, or the module keeps none; 0 when the write
    // failed, the file then as it was. [host-thread], never during a block
    // call; the instance runs on afterwards as before. The kit's default
    // keeps nothing and answers 1; the queue module writes its data file.
    RequestSaveData = 0x53450001,
};

// Requests from an instance to the host (`code` of the HostCallback), all
// [in-call]. Unnamed arguments are 0; the float is always 0.0. The codes
// between these (1, 4, 5, 6, 8, 9, 11, 12, 13, 15) are never sent by the kit
// or its modules: what a host means by them is its own affair, and a host of
// this kit needs to answer only these seven.
enum HostRequestCode : int32_t {
    // index: pin, value: PinStatus, ptr: the sample-clock time from which it
    // holds; answer ignored. Sent by a module's SEPin::SendStatus for its
    // output pins, usually [in-block] at a pin change.
    HostSetPinStatus = 0,
    // index: text pin, value: the event's value word; answer ignored. Sent by
    // the kit when a text pin's change is handled, before OnPinChange.
    // [in-block]
    HostTextPinUpdate = 2,
    // Answers the unsigned time of the next frame to produce, on the clock of
    // the events' stamps. Sent by the kit during RequestOpen and
    // RequestResume.
    HostGetSampleClock = 3,
    // index: audio pin; answers the address of its block of float samples,
    // used for the instance's life. Sent by the kit during RequestOpen for
    // each audio pin without a variable of the module's.
    HostGetPinBuffer = 7,
    // The instance may sleep until its next event; answer ignored. Sent by a
    // module's block routine once its output is static and nothing is
    // queued, from that routine [in-block].
    HostSleep = 10,
    // Answers the number of pins (a negative answer counts as 0); that many
    // pins are built. Sent by the kit during RequestOpen.
    HostGetPinCount = 14,
    // index: pin, value: capacity in bytes, ptr: destination; afterwards the
    // destination holds the pin's text, zero-terminated, within the
    // capacity; answer ignored. Sent by a module, usually [in-block] at a
    // text pin's change (the queue module's File Name: capacity 300).
    HostCopyPinText = 16,
};

// The host's record for RequestModuleDescription. A module writes these three
// fields and nothing else; the texts are static for the library's life.
struct ModuleDescription {
    const char* name;       // display name, eg: "ZR Rukel"
    const char* unique_id;  // unique identifier, eg: "vextrom ZRRukel"
    const char* about;      // description for the user
};

enum PinDirection : int32_t {
    DirectionInput = 0,      // the pin brings values into the module
    DirectionOutput = 1,     // the module produces the pin's values
    DirectionParameter = 3,  // a setting; changes arrive as pin-change events
};

enum PinDatatype : int32_t {
    DatatypeEnum = 0,   // 16-bit choice index; extra text lists the choices, eg: "No,Yes"
    DatatypeText = 1,   // text kept by the host, copied with HostCopyPinText
    DatatypeBool = 4,   // 8-bit boolean
    DatatypeAudio = 5,  // address of a block of float samples, one per frame
    DatatypeFloat = 6,  // 32-bit float
};

enum PinFlags : int32_t {
    FlagRepeating = 0x8,     // every further pin the host counts repeats this pin's datatype
    FlagFileName = 0x10,     // a text pin that names a file, eg: "File Name"; read by the host alone
    FlagAudioInput = 0x200,  // an audio input, eg: "Input"; read by the host alone
};

// The record of RequestPinDescription. The host owns the record; the module
// writes the fields its table gives and leaves the others as they are.
struct PinDescription {
    void* variable;            // the instance's variable for this pin, or null
    int32_t direction;         // PinDirection
    int32_t datatype;          // PinDatatype
    const char* name;          // eg: "Queue Length"
    const char* default_text;  // default value as text, or null, eg: "2"
    const char* extra_text;    // choices ("No,Yes"), a file extension ("txt"), or null
    int32_t flags;             // PinFlags and host-only bits
    int32_t last_word;         // never written by the kit
};

enum PinStatus : int32_t {
    StatusIdle = 0,       // the value is steady
    StatusStatic = 1,     // changed once, at the event's time
    StatusStreaming = 2,  // changes from frame to frame
};

enum EventType : int32_t {
    EventPinChange = 0,     // value1: PinStatus, value2: the value, data: pin index
    EventMessage = 2,       // value1: a value, value2: its low 16 bits form a second value
    EventDeferredCall = 3,  // data: address of a DeferredCall, deleted after the call
};

// The event record the host passes with RequestAddEvent. The instance copies
// it during the request and never keeps the host's address: the host may
// reuse its record as soon as the request returns. Each queued copy is
// handled [in-block] when the clock reaches its stamp: events of one stamp
// in the order they came, an event stamped at a block's start before its
// first frame, one stamped at the block's end or later in a later block.
struct SeEventRecord {
    uint32_t time_stamp;  // sample-clock time at which the event takes effect
    int32_t event_type;   // EventType; any other type is consumed without effect
    int32_t value1;       // by kind
    int32_t value2;       // by kind
    intptr_t data;        // pin index, or the address of a DeferredCall
};

// [in-block]; its result is not used.
using DeferredFunction = void(SE_CDECL*)(intptr_t argument);

// The record an EventDeferredCall points to. Whoever queues the event
// allocates it, with the single-object `new` of the module's library, which
// the instance's `delete` matches (a record from any other allocator, a
// host's own for one, must not be queued); the event owns it from then on.
// The instance calls `function` once, at the event's time, and then deletes
// the record; an instance destroyed with the event still queued deletes it
// without the call. A null record is consumed without effect, and a null
// function deletes the record without a call. The kit and the queue module
// never queue such an event; the protocol fuzzer, which links the kit and
// the module into one program, does.
struct DeferredCall {
    intptr_t argument;          // passed to `function`
    DeferredFunction function;  // called once, at the event's time
};

#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(ModuleRecord) == 108, "the host's record is 108 bytes");
static_assert(offsetof(ModuleRecord, request) == 4 && offsetof(ModuleRecord, instance) == 32 &&
                  offsetof(ModuleRecord, one) == 40 && offsetof(ModuleRecord, block) == 44,
              "record field offsets");
static_assert(sizeof(PinDescription) == 32, "pin description is 32 bytes");
static_assert(sizeof(ModuleDescription) == 12, "module description writes three words");
static_assert(sizeof(SeEventRecord) == 20, "event record is 20 bytes");
static_assert(sizeof(DeferredCall) == 8, "deferred call record is 8 bytes");
#endif
