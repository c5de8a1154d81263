// How this host's thread calls into a module: the floating-point state it
// holds at each call, and, on 32-bit Windows, how far the stack is off a
// 16-byte boundary at the call. Every call of host/ into a module (`main`,
// the request entry, the block entry) goes through the three functions
// below, which also watch what the module does to that state: it must be the
// host's again when a call returns, and inside every callback the module
// makes. Real hosts do call with odd states: flush-to-zero, directed
// rounding, unmasked exceptions, an x87 precision of 53 bits, and the 4-byte
// stack alignment that is all the Windows x86 convention promises.
// [per thread: each thread has its own conditions and findings]
#pragma once

#include <cstdint>
#include <string>

#include "se_sdk/se_protocol.h"

namespace sehost {

// The control state of the floating-point units, as a host sets it.
struct FloatingPointControl {
    uint32_t mxcsr = 0x1F80;       // SSE control and status, eg: 0x9FC0 (flush-to-zero, DAZ)
    uint16_t x87_control = 0x037F;  // x87 control word, eg: 0x0240 (53-bit, exceptions unmasked)
    bool operator==(const FloatingPointControl&) const = default;
};

// This thread's own state: the standard one.
inline constexpr FloatingPointControl kStandardControl{};

struct CallConditions {
    FloatingPointControl floating_point;  // set just before each call, checked after it
    // ESP modulo 16 at the call instruction: 0 (the 16 bytes GCC assumes),
    // 4, 8 or 12. Only 32-bit Windows builds honour it (StackOffsetsHonoured).
    uint32_t stack_offset = 0;
};

// The conditions of this thread's later calls into modules.
void SetCallConditions(const CallConditions& conditions);
const CallConditions& CurrentCallConditions();
// This build can call with the stack off its 16-byte boundary.
bool StackOffsetsHonoured();

// The state as this thread has it now.
FloatingPointControl ReadFloatingPointControl();
std::string Describe(const FloatingPointControl& control);  // eg: "MXCSR 0x1f80, x87 0x037f"

// What modules did to the conditions' state since the last reset. Kept per
// thread, so it has no destructor: on the win32 toolchain the posix thread
// model frees a thread's thread_local storage (emutls) before it runs the
// destructors of the objects in it, so a destructor there works on freed
// memory, which another thread may already have been given.
struct CallStateFindings {
    uint32_t calls = 0;             // calls into a module
    uint32_t changed_on_return = 0;  // calls after which the state was not the host's
    uint32_t callbacks_in_other_state = 0;  // callbacks entered with another state
    char first[192] = {};           // the first finding, described (cut to fit)
};
const CallStateFindings& ThisThreadFindings();
void ResetFindings();

// The three calls into a module, under this thread's conditions. The host's
// own code runs in the standard state before and after each.
ModuleRecord* CallMain(ModuleMainFunction entry, HostCallback host);
int32_t CallRequest(ModuleRecord* record, int32_t code, int32_t index, int32_t value, void* ptr,
                    float opt);
void CallBlock(ModuleRecord* record, int32_t bufferOffset, int32_t sampleFrames);

// Within the host's callback: notes whether the module handed the
// conditions' state back, then runs the host's own code in the standard
// state, and leaves the state as it found it when it ends.
class CallbackScope {
public:
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    FloatingPointControl m_found;
};

}  // namespace sehost
