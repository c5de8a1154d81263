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
// The kit creates no thread and takes no lock. Every request, host request
// and entry below carries a tag that says where the call comes from, and a
// line that says when:
//   [host-thread]   any thread of the host, but one call at a time per
//                   instance: the host never enters one instance from two
//                   threads at once. Instances share nothing, so different
//                   instances may run on different threads at the same time.
//   [audio-thread]  the thread on which the host asks for blocks, inside its
//                   deadline. A request tagged with it too is fit for that
//                   thread: the kit touches no file and waits for nothing
//                   (RequestAddEvent allocates the event's copy).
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
// ---- The life of an instance ------------------------------------------------
//   1. `main`: the host calls the library's one export once per instance it
//      places and gets the address of the instance's record (null: no
//      memory). The kit sends no host request and allocates nothing but
//      the instance. A host of this kit then tells what it takes
//      (RequestHostFeatures, an extension).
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
//   5. RequestClose: the module's Close runs (where a module saves what must
//      outlive the instance), then the instance is destroyed within the same
//      call, with the events still queued; the host must not use the record
//      afterwards.
//   The kit enforces no other order: each request is carried out when it
//   comes. A second RequestOpen replaces the pins of the first.
//
// ---- What a host sees of an instance ----------------------------------------
// The record alone: its two entries and the fixed words beside them. The
// address in `instance` is the kit's, for its entries; the host passes the
// record, never reads through that address, and nothing behind it (the
// instance's members, the order of its virtual table) is part of the
// protocol. Every module library links its own copy of the kit.
//
// ---- The kit's own extensions -----------------------------------------------
// Codes from 0x53450000 up (0x5345, "SE", in the high half) are the kit's own
// extensions of the protocol: requests from 0x53450001, host requests from
// 0x53450101. Each stands at the end of its enum below, commented as the
// others are. They are for hosts built with this kit (modhost, the LV2
// adapter): the Windows host never sends an extension request and knows no
// extension host request, so nothing a module needs may depend on one.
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
// `record` is the instance's own record. Called by the kit and the module
// with a HostRequestCode. [in-call]
using HostCallback = intptr_t(SE_CDECL*)(ModuleRecord* record, int32_t code, int32_t index,
                                          int32_t value, void* ptr, float opt);

// Request entry: the host's requests to an instance (RequestOpen ...), each
// with the thread its code's comment gives; answers as that comment says.
// [host-thread] When: from `main`'s answer until RequestClose returns.
using RequestEntry = int32_t(SE_CDECL*)(ModuleRecord* record, int32_t code, int32_t index,
                                         int32_t value, void* ptr, float opt);

// Block entry: produce `sampleFrames` frames starting at index `bufferOffset`
// of the pins' sample blocks, handling each queued event at its time. Before
// every call the host writes the address of each audio pin's block into the
// pin's variable, where the pin's description names one. The kit's own work
// in a block allocates nothing (it deletes each event it has handled); a
// module's block routine must not allocate, touch a file or wait. Handling a
// pin change (OnPinChange) may: a module may read a file or resize its
// buffers there.
// [audio-thread] When: at any time, as often as the host likes; before the
// open a block produces nothing and only advances the sample clock.
using BlockEntry = void(SE_CDECL*)(ModuleRecord* record, int32_t bufferOffset,
                                   int32_t sampleFrames);

// The exported function `main` has this type: one instance per call, the
// address of its record as the answer, or null when none could be created.
// [host-thread] When: once for each instance the host places; any number of
// calls, each instance independent.
using ModuleMainFunction = ModuleRecord*(SE_CDECL*)(HostCallback host);

inline constexpr int32_t kModuleMagic = 0x08891089;  // bytes 89 10 89 08

// The record the host sees, embedded in the instance and written by the kit
// once while the instance is constructed; it lives exactly as long as the
// instance. The host only reads it; the kit reads back only `instance`.
struct ModuleRecord {
    int32_t magic;             // kModuleMagic; a host may test it, the kit never does
    RequestEntry request;      // the request entry, called by the host with this record
    int32_t reserved1[6];      // zero
    void* instance;            // the instance, for the kit's entries; opaque to the host
    int32_t reserved2;         // zero
    int32_t one;               // the value 1
    BlockEntry block;          // the block entry, called by the host with this record
    int32_t reserved3[15];     // zero
};

// Requests from the host to an instance (`code` of the request entry).
// Unnamed arguments are ignored; any other code, negative ones included,
// answers 0 and changes nothing. Pointers are not tested: the host passes a
// valid record where one is named.
enum RequestCode : int32_t {
    // Builds the pins (life, step 3): the kit asks HostGetSampleClock, then
    // HostGetPinCount, then HostGetPinBuffer for each audio pin that the
    // description gives no variable; the module's Open then installs its
    // block routine. Answers 0.
    // [host-thread] When: once after `main`, before the blocks that should
    // produce anything; a second open replaces the pins of the first.
    RequestOpen = 0,
    // The module's Close runs, then the instance is destroyed within the
    // call; the entry answers 1.
    // [host-thread] When: last; nothing may follow on this record.
    RequestClose = 1,
    // opt: the sample rate, stored unchanged (any bits, NaN and 0 included;
    // 44100 until set), which the module reads with SampleRate(); answers 0.
    // [host-thread] When: at any time, before the open too.
    RequestSetSampleRate = 2,
    // value: the block size, stored unchanged (0 and negative included; 1024
    // until set), which the module reads with BlockSize(); answers 0.
    // [host-thread] When: at any time, before the open too.
    RequestSetBlockSize = 3,
    // Two questions whose meaning is the host's own: the kit knows no more
    // of them than their codes, and never reads the host data that ptr
    // points to. It answers 0 (false) through QueryForRequest4/5; a module
    // that overrides one answers 1 for true.
    // [host-thread] When: whenever the host asks them.
    RequestQuery4 = 4,
    RequestQuery5 = 5,
    // index: pin, ptr: the host's PinDescription to fill, which the kit does
    // not clear first; answers 1 when the module describes the pin, else 0
    // with the record left as it was. The answers never change.
    // [host-thread] When: at any time, before the open too, as often as the
    // host likes.
    RequestPinDescription = 6,
    // ptr: SeEventRecord, copied into a queued event before the call returns
    // (one allocation and a walk of the queue; an event that cannot be
    // allocated is dropped); answers 0. The stamp must not be before
    // SampleClock().
    // [host-thread, audio-thread] When: at any time before the event's
    // stamp; a pin change only from the open on (handled before it, it fails
    // the check "m_pins != 0").
    RequestAddEvent = 7,
    // Re-reads the sample clock (HostGetSampleClock); queued events behind it
    // move up to it, in their order, and are handled before the next
    // block's first frame; answers 0.
    // [host-thread, audio-thread] When: after the host paused the instance
    // (let it sleep, stopped), before its next block.
    RequestResume = 8,
    // ptr: ModuleDescription to fill; answers 1/0 (0: not described, record
    // left as it was). The answer never changes.
    // [host-thread] When: at any time, before the open too.
    RequestModuleDescription = 9,
    // Answers 1 when no event is queued, else 0.
    // [host-thread, audio-thread] When: at any time, eg: before the host
    // lets the instance sleep.
    RequestIsIdle = 10,
    // Answers kSdkVersion.
    // [host-thread] When: at any time, before the open too.
    RequestSdkVersion = 11,
    // The kit's own extensions, from 0x53450001, follow here.
    // Writes the module's data to its file now, as its close would, so that
    // the host can copy the file: answers 1 when the data is in the file or
    // the module keeps none, 0 when the write failed (the file then as it
    // was). The instance runs on unchanged. The kit's default keeps nothing
    // (SEModule_base::SaveData); the queue writes its data file.
    // [host-thread] When: never during a block call; the LV2 adapter sends
    // it when its host saves the plug-in's state.
    RequestSaveData = 0x53450001,
    // value: HostFeature bits, what the host takes; answers 0. An instance
    // that never gets it uses no feature: under the Windows host a report
    // costs nothing, neither its formatting nor a call.
    // [host-thread] When: by a host of this kit, right after `main`, before
    // any other request; again at any time, the last one counting.
    RequestHostFeatures = 0x53450002,
};
// The last code of the table 0..11; the extensions lie far beyond it.
inline constexpr int32_t kLastRequestCode = RequestSdkVersion;

// What a host takes, the bits of RequestHostFeatures.
enum HostFeature : int32_t {
    HostFeatureReports = 1,  // HostReport: the host shows or logs a module's reports
};
inline constexpr int32_t kSdkVersion = 1000;

// Requests from an instance to the host (`code` of the HostCallback), each
// sent through the callback with the instance's own record. Unnamed
// arguments are 0; the float is always 0.0. The codes between these (1, 4,
// 5, 6, 8, 9, 11, 12, 13, 15) are never sent by the kit or its modules: what
// a host means by them is its own affair, and a host of this kit needs to
// answer only these seven.
enum HostRequestCode : int32_t {
    // index: pin, value: PinStatus, ptr: the sample-clock time from which it
    // holds; answer ignored. Sent by a module's SEPin::SendStatus (and so by
    // se::OutputSleep) for its output pins.
    // [in-call] When: whenever the module reports an output, usually
    // [in-block] at a pin change or a message, at that event's time.
    HostSetPinStatus = 0,
    // index: text pin, value: the event's value word, unchanged; answer
    // ignored. Sent by the kit for every change of a text pin.
    // [in-block] When: as the change is handled, before OnPinChange.
    HostTextPinUpdate = 2,
    // Answers the unsigned time of the next frame to produce, on the clock of
    // the events' stamps. Sent by the kit.
    // [in-call] When: during RequestOpen, first, and during RequestResume.
    HostGetSampleClock = 3,
    // index: audio pin; answers the address of its block of float samples,
    // which the instance keeps for its life. Sent by the kit.
    // [in-call] When: during RequestOpen, after HostGetPinCount, once for
    // each audio pin that the description gives no variable, in pin order.
    HostGetPinBuffer = 7,
    // The instance may sleep until its next event; answer ignored. Sent by a
    // module's block routine once its output has been static for a block
    // with nothing queued (se::OutputSleep).
    // [in-block] When: at the end of a run of the block routine, and again
    // in every block after while nothing changes.
    HostSleep = 10,
    // Answers the number of pins (a negative answer counts as 0); that many
    // pins are built. Sent by the kit.
    // [in-call] When: during RequestOpen, after HostGetSampleClock.
    HostGetPinCount = 14,
    // index: pin, value: capacity in bytes, ptr: destination; afterwards the
    // destination holds the pin's text, zero-terminated, cut to the
    // capacity; answer ignored. Sent by a module through
    // SEModule_base::CopyPinText or se::DataFile::TakeNameFromPin.
    // [in-call] When: whenever the module wants the text, usually [in-block]
    // at the text pin's change, after HostTextPinUpdate.
    HostCopyPinText = 16,
    // The kit's own extensions, from 0x53450101, follow here.
    // ptr: zero-terminated 8-bit text in words for the user, eg: "could not
    // read /home/a/queue.txt: Permission denied", valid during the call
    // only; value: ReportSeverity; answer ignored. Sent by a module through
    // SEModule_base::Report, only to a host whose last RequestHostFeatures
    // had HostFeatureReports. The host copies the text and returns without
    // blocking, and shows it later if it must.
    // [in-call] When: whenever the module meets a problem the user should
    // hear of, often [in-block] at a pin change (the queue reads its file
    // at a File Name change).
    HostReport = 0x53450101,
};

// The value of HostReport.
enum ReportSeverity : int32_t {
    ReportError = 0,    // what the user asked for did not happen, eg: a failed save
    ReportWarning = 1,  // it happened otherwise than asked, eg: a name cut to fit
    ReportNote = 2,     // worth knowing; nothing went wrong
};

// The host's record for RequestModuleDescription, which the host owns. A
// module writes these three fields and nothing else; the texts are static
// for the library's life.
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

// The datatypes of pins. For each: what the pin's variable holds (the one
// its description names, or the pin's own storage when it names none), and
// what the value word of a pin change (SeEventRecord::value2) means. The
// kit stores the value before it calls the module's OnPinChange.
enum PinDatatype : int32_t {
    // A choice: the value word's low 16 bits are the choice's index (its
    // high bits are ignored), stored as a 16-bit word at the variable, the
    // bytes beside it untouched. The extra text lists the choices in index
    // order, eg: "No,Yes"; the default text is an index, eg: "0".
    DatatypeEnum = 0,
    // A text kept by the host: the value word is the host's own, handed back
    // unchanged with HostTextPinUpdate; nothing is stored. The variable is an
    // address-sized word that the kit neither reads nor writes; the module
    // copies the text with HostCopyPinText.
    DatatypeText = 1,
    // True or false: a value word of 0 is false, any other true; stored as
    // one byte, 0 or 1.
    DatatypeBool = 4,
    // A block of float samples, one per frame: the value word is ignored, the
    // change carries only the samples' PinStatus. The variable is a float*:
    // the host writes the address of the pin's block into it before every
    // block call; a pin without a variable asks HostGetPinBuffer once, at
    // the open, and keeps that address in its own storage.
    DatatypeAudio = 5,
    // A 32-bit float: the value word is its bit pattern, stored unchanged
    // (NaN and infinities included).
    DatatypeFloat = 6,
};
// A pin the host counts beyond the descriptions, when the last description
// does not repeat, has no datatype: a change's value word is ignored, and
// only its status is kept.

enum PinFlags : int32_t {
    FlagRepeating = 0x8,     // every further pin the host counts repeats this one, no variable
    FlagFileName = 0x10,     // a text pin that names a file, eg: "File Name"; read by the host alone
    FlagAudioInput = 0x200,  // an audio input, eg: "Input"; read by the host alone
};

// The record of RequestPinDescription. The host owns the record; the module
// writes the fields its table gives and leaves the others as they are. The
// texts are static for the library's life.
struct PinDescription {
    void* variable;            // the instance's variable for this pin, or null; see PinDatatype
    int32_t direction;         // PinDirection
    int32_t datatype;          // PinDatatype
    const char* name;          // eg: "Queue Length"
    const char* default_text;  // default value as text, or null, eg: "2"; for the host
    const char* extra_text;    // choices ("No,Yes"), a file extension ("txt"), or null
    int32_t flags;             // PinFlags and host-only bits
    int32_t last_word;         // never written by the kit
};

enum PinStatus : int32_t {
    StatusIdle = 0,       // the value is steady
    StatusStatic = 1,     // changed once, at the event's time; idle again after OnPinChange
    StatusStreaming = 2,  // changes from frame to frame
};

enum EventType : int32_t {
    EventPinChange = 0,     // value1: PinStatus, value2: the value word (PinDatatype), data: pin
    EventMessage = 2,       // value1: a value, value2: its low 16 bits form a second value
    EventDeferredCall = 3,  // data: address of a DeferredCall, deleted after the call
};

// The event record the host passes with RequestAddEvent. The instance copies
// it during the request and never keeps the host's address: the host may
// reuse its record as soon as the request returns. Each queued copy is
// handled [in-block] when the clock reaches its stamp: events of one stamp
// in the order they came, an event stamped at a block's start before its
// first frame, one stamped at the block's end or later in a later block.
// The host fills every field.
struct SeEventRecord {
    uint32_t time_stamp;  // sample-clock time at which the event takes effect
    int32_t event_type;   // EventType; any other type is consumed without effect
    int32_t value1;       // by EventType
    int32_t value2;       // by EventType; a pin change's value word, see PinDatatype
    intptr_t data;        // pin index, or the address of a DeferredCall
};

// Called by the kit with the record's argument; its result is not used.
// [in-block] When: at its event's time.
using DeferredFunction = void(SE_CDECL*)(intptr_t argument);

// The record an EventDeferredCall points to. Whoever queues the event
// allocates it, with the single-object `new` of the module's library, which
// the instance's `delete` matches (a record from any other allocator, a
// host's own for one, must not be queued); the event owns it from then on.
// The instance calls `function` once, at the event's time, and then deletes
// the record; an instance destroyed with the event still queued deletes it
// without the call. A null record is consumed without effect, and a null
// function deletes the record without a call. The kit never queues such an
// event itself; as the record must come from the module library's `new`,
// only a host linked into one program with the module can queue one.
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
