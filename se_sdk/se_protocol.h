// The host protocol of this module kit, complete in one header.
//
// Everything that crosses between the host and a module instance is declared
// here: the record the host sees, the two entries in it, the host callback,
// the request codes in both directions, the description records, the event
// record and the pin codes. A host author needs nothing else.
//
// Layout. The host is 32-bit: every field is a little-endian 32-bit word and
// addresses are 32 bits wide. The sizes are asserted at compile time on
// 32-bit targets. On 64-bit targets (used for native testing only) the
// records keep their fields in the same order; fields that hold an address
// widen to pointer size and take natural alignment, every other field stays
// 32 bits:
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

// The host's request function, handed to `main`. Answers a 32-bit word on
// 32-bit targets; on 64-bit it is wide enough for the address that
// HostGetPinBuffer answers. [called by the instance, on the host's thread]
using HostCallback = intptr_t(SE_CDECL*)(ModuleRecord* record, int32_t code, int32_t index,
                                          int32_t value, void* ptr, float opt);

// Request entry: the host's requests to an instance (RequestOpen ...).
// [called by the host, one call at a time per instance]
using RequestEntry = int32_t(SE_CDECL*)(ModuleRecord* record, int32_t code, int32_t index,
                                         int32_t value, void* ptr, float opt);

// Block entry: produce `sampleFrames` frames starting at index `bufferOffset`
// of the pins' sample blocks. [called by the host, on its audio thread]
using BlockEntry = void(SE_CDECL*)(ModuleRecord* record, int32_t bufferOffset,
                                   int32_t sampleFrames);

// The exported function `main` has this type: one instance per call, the
// address of its record as the answer, or null when none could be created.
using ModuleMainFunction = ModuleRecord*(SE_CDECL*)(HostCallback host);

inline constexpr int32_t kModuleMagic = 0x08891089;  // bytes 89 10 89 08

// The record the host sees, embedded in the instance and written once while
// the instance is constructed. Only `instance` is ever read back by the kit.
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

// Requests from the host to an instance (`code` of the request entry).
// Unnamed arguments are ignored.
enum RequestCode : int32_t {
    RequestOpen = 0,               // build the pins; answers 0
    RequestClose = 1,              // Close, then the instance is destroyed; the entry answers 1
    RequestSetSampleRate = 2,      // opt: the sample rate, stored unchanged; answers 0
    RequestSetBlockSize = 3,       // value: the block size, stored unchanged; answers 0
    RequestQuery4 = 4,             // ptr: host data; answers 1/0 (the kit answers 0)
    RequestQuery5 = 5,             // ptr: host data; answers 1/0 (the kit answers 0)
    RequestPinDescription = 6,     // index: pin, ptr: PinDescription to fill; answers 1/0
    RequestAddEvent = 7,           // ptr: SeEventRecord, copied before the call returns; answers 0
    RequestResume = 8,             // re-read the sample clock, raise stale events; answers 0
    RequestModuleDescription = 9,  // ptr: ModuleDescription to fill; answers 1/0
    RequestIsIdle = 10,            // answers 1 when no event is queued, else 0
    RequestSdkVersion = 11,        // answers kSdkVersion
};
inline constexpr int32_t kLastRequestCode = RequestSdkVersion;
inline constexpr int32_t kSdkVersion = 1000;

// Requests from an instance to the host (`code` of the HostCallback).
// Unnamed arguments are 0; the float is always 0.0.
enum HostRequestCode : int32_t {
    HostSetPinStatus = 0,    // index: pin, value: PinStatus, ptr: sample-clock time; answer ignored
    HostTextPinUpdate = 2,   // index: text pin, value: the event's value word; answer ignored
    HostGetSampleClock = 3,  // answers the unsigned time of the next frame to produce
    HostGetPinBuffer = 7,    // index: audio pin; answers the address of its sample block
    HostSleep = 10,          // the instance may sleep; answer ignored
    HostGetPinCount = 14,    // answers the number of pins
    HostCopyPinText = 16,    // index: pin, value: capacity in bytes, ptr: destination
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
    FlagRepeating = 0x8,  // every further pin the host counts repeats this pin's datatype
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
    EventDeferredCall = 3,  // data: address of a DeferredCall, released after the call
};

// The event record the host passes with RequestAddEvent. The instance copies
// it during the request and never keeps the host's address.
struct SeEventRecord {
    uint32_t time_stamp;  // sample-clock time at which the event takes effect
    int32_t event_type;   // EventType
    int32_t value1;       // by kind
    int32_t value2;       // by kind
    intptr_t data;        // pin index, or the address of a DeferredCall
};

using DeferredFunction = void(SE_CDECL*)(intptr_t argument);

// The record an EventDeferredCall points to. It must be allocated with the
// instance's own single-object `new`; the instance deletes it after the call.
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
