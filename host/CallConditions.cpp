/*
 * Runs each call into a module under this thread's chosen conditions and records where the module
 * hands back another state. The three call functions open a CallScope, which loads the control
 * words, and then enter the module directly or, with a stack offset on 32-bit Windows, through an
 * assembly trampoline. When the scope ends, it reads the state, returns to the standard one and
 * counts a difference. CallbackScope does the reverse while the module calls back. Conditions and
 * findings are thread-local and need no lock, so they must be set and read on the thread that
 * makes the calls.
 */
#include "host/CallConditions.h"

#include <bit>
#include <cstdio>
#include <type_traits>

namespace sehost {

namespace {

thread_local CallConditions t_conditions;
thread_local CallStateFindings t_findings;
static_assert(std::is_trivially_destructible_v<CallConditions> &&
                  std::is_trivially_destructible_v<CallStateFindings>,
              "a thread_local with a destructor is destroyed after its storage is freed on mingw");

// The host's own access to the control registers (host/ shares no code with
// the kit). Volatile with memory clobbers, so that the compiler moves no
// memory access across them; the calls around them are opaque anyway.
void WriteControl(const FloatingPointControl& control) {
    const uint32_t mxcsr = control.mxcsr;
    const uint16_t x87 = control.x87_control;
    // Flags raised while they were masked would trap at the next x87
    // instruction once the new control word unmasks them.
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(x87) : "memory");
    // MXCSR needs no such clearing: ldmxcsr replaces the flags too, and a flag loaded as set and
    // unmasked does not trap by itself.
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

// The control bits alone: the sticky exception flags are not state a host
// sets, and any module raises them.
constexpr uint32_t kMxcsrControlBits = ~uint32_t{0x3F};

// 0x1F80 and 0x1FA0 count as equal, since they differ only in a sticky flag. 0x1F80 and 0x9FC0
// differ, because the DAZ bit 0x40 lies just above the masked-out bits.
bool SameControl(const FloatingPointControl& a, const FloatingPointControl& b) {
    return (a.mxcsr & kMxcsrControlBits) == (b.mxcsr & kMxcsrControlBits) &&
           a.x87_control == b.x87_control;
}

// Both counters share one text, so only the earliest finding since the reset is described; later
// ones are just counted. t_conditions must still be the ones the call was made under.
void Note(uint32_t& counter, const char* what, const FloatingPointControl& found) {
    if (counter++ == 0 && t_findings.first[0] == '\0') {
        std::snprintf(t_findings.first, sizeof t_findings.first, "%s %s instead of the host's %s", what,
                      Describe(found).c_str(), Describe(t_conditions.floating_point).c_str());
    }
}

// Sets the conditions' state for one call and checks it afterwards.
class CallScope {
public:
    CallScope() {
        ++t_findings.calls;
        // Loaded last, so that none of the host's own work above runs in the module's state.
        WriteControl(t_conditions.floating_point);
    }
    // Runs after the return value of the call has been computed. The state is read before anything
    // can change it, and the standard one is back before Note formats text.
    ~CallScope() {
        const FloatingPointControl found = ReadFloatingPointControl();
        WriteControl(kStandardControl);
        if (!SameControl(found, t_conditions.floating_point))
            Note(t_findings.changed_on_return, "a call returned with", found);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

#if defined(_WIN32) && defined(__i386__)
#define SEHOST_STACK_OFFSETS 1
// Copies `count` argument words onto a stack that is `offset` bytes past a
// 16-byte boundary and calls `function` (cdecl) there; answers EAX.
extern "C" uint32_t CallWithStackOffset(const void* function, const uint32_t* words,
                                        uint32_t count, uint32_t offset)
    __asm__("_sehost_call_with_stack_offset");
// Reserves the argument bytes plus 16, rounds down to a 16-byte boundary and adds the offset. With
// ESP ending in 0xF4, three words and offset 4: 0xF4 - 12 - 16 = 0xD8, rounded to 0xD0, plus 4
// gives 0xD4 at the call. The extra 16 bytes keep the arguments clear of the saved registers for
// offsets up to 12. ESP is restored from EBP, which also drops the arguments that cdecl leaves to
// the caller.
__asm__(
    ".text\n"
    ".globl _sehost_call_with_stack_offset\n"
    "_sehost_call_with_stack_offset:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 12(%ebp), %esi\n"
    "    movl 16(%ebp), %ecx\n"
    "    leal 0(,%ecx,4), %eax\n"
    "    movl %esp, %edi\n"
    "    subl %eax, %edi\n"
    "    subl $16, %edi\n"
    "    andl $-16, %edi\n"
    "    addl 20(%ebp), %edi\n"
    "    movl %edi, %esp\n"
    "    xorl %edx, %edx\n"
    "1:  cmpl %ecx, %edx\n"
    "    jae 2f\n"
    "    movl (%esi,%edx,4), %eax\n"
    "    movl %eax, (%esp,%edx,4)\n"
    "    incl %edx\n"
    "    jmp 1b\n"
    "2:  call *8(%ebp)\n"
    "    leal -8(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    ret\n");

// Takes the array by reference, so that the word count always matches the arguments listed by the
// caller.
template <size_t N>
uint32_t CallOffset(const void* function, const uint32_t (&words)[N]) {
    return CallWithStackOffset(function, words, N, t_conditions.stack_offset);
}
#endif

}  // namespace

// Change them only between calls: CallScope compares with the conditions as they stand when the
// call ends, not as they stood when it began.
void SetCallConditions(const CallConditions& conditions) { t_conditions = conditions; }
const CallConditions& CurrentCallConditions() { return t_conditions; }

// Where this is false, the call functions ignore a nonzero stack_offset and call directly.
bool StackOffsetsHonoured() {
#if defined(SEHOST_STACK_OFFSETS)
    return true;
#else
    return false;
#endif
}

FloatingPointControl ReadFloatingPointControl() {
    uint32_t mxcsr = 0;
    uint16_t x87 = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr) : : "memory");
    // The no-wait form, so that an x87 exception left pending by the module does not trap here.
    __asm__ __volatile__("fnstcw %0" : "=m"(x87) : : "memory");
    return FloatingPointControl{mxcsr, x87};
}

std::string Describe(const FloatingPointControl& control) {
    // The longest text is 28 characters: eight digits for MXCSR, four for x87 and the labels.
    char text[48];
    std::snprintf(text, sizeof text, "MXCSR 0x%04x, x87 0x%04x", static_cast<unsigned>(control.mxcsr),
                  static_cast<unsigned>(control.x87_control));
    return text;
}

const CallStateFindings& ThisThreadFindings() { return t_findings; }
// Also empties the first text, which lets Note describe a finding again.
void ResetFindings() { t_findings = CallStateFindings{}; }

ModuleRecord* CallMain(ModuleMainFunction entry, HostCallback host) {
    CallScope scope;
#if defined(SEHOST_STACK_OFFSETS)
    if (t_conditions.stack_offset != 0) {
        const uint32_t words[] = {reinterpret_cast<uint32_t>(host)};
        return reinterpret_cast<ModuleRecord*>(
            CallOffset(reinterpret_cast<const void*>(entry), words));
    }
#endif
    return entry(host);
}

int32_t CallRequest(ModuleRecord* record, int32_t code, int32_t index, int32_t value, void* ptr,
                    float opt) {
    CallScope scope;
#if defined(SEHOST_STACK_OFFSETS)
    if (t_conditions.stack_offset != 0) {
        // In parameter order, the first at the lowest address, as cdecl lays them out. The float
        // takes one word and travels as its bits.
        const uint32_t words[] = {reinterpret_cast<uint32_t>(record), static_cast<uint32_t>(code),
                                  static_cast<uint32_t>(index), static_cast<uint32_t>(value),
                                  reinterpret_cast<uint32_t>(ptr), std::bit_cast<uint32_t>(opt)};
        return static_cast<int32_t>(
            CallOffset(reinterpret_cast<const void*>(record->request), words));
    }
#endif
    return record->request(record, code, index, value, ptr, opt);
}

void CallBlock(ModuleRecord* record, int32_t bufferOffset, int32_t sampleFrames) {
    CallScope scope;
#if defined(SEHOST_STACK_OFFSETS)
    if (t_conditions.stack_offset != 0) {
        const uint32_t words[] = {reinterpret_cast<uint32_t>(record),
                                  static_cast<uint32_t>(bufferOffset),
                                  static_cast<uint32_t>(sampleFrames)};
        CallOffset(reinterpret_cast<const void*>(record->block), words);
        return;
    }
#endif
    record->block(record, bufferOffset, sampleFrames);
}

CallbackScope::CallbackScope() : m_found(ReadFloatingPointControl()) {
    if (!SameControl(m_found, t_conditions.floating_point))
        Note(t_findings.callbacks_in_other_state, "a callback was entered with", m_found);
    WriteControl(kStandardControl);
}

// Restores even a state that was noted as wrong, so that the module continues undisturbed and
// CallScope still sees what it returns with.
CallbackScope::~CallbackScope() { WriteControl(m_found); }

}  // namespace sehost
