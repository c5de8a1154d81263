// The kit's own floating-point state for the length of every call from the
// host.
//
// A host calls the module with whatever state its own thread has: flush-to-
// zero, another rounding mode, unmasked exceptions, a lower x87 precision.
// Any of them changes what the module computes (a subnormal that counts as
// zero, a decimal that reads one unit too high) or ends the process (a NaN
// with the invalid-operation exception unmasked). FloatingPointScope saves
// the caller's state, sets the standard one and puts the caller's back when
// it ends; the kit's entries (SEModule_base.cpp, SE_MODULE_MAIN) hold one for
// every call, so a module never sees the host's state. CallHost hands the
// caller's state back for the length of each callback.
//
// The standard state: MXCSR 0x1F80 (round to nearest, every exception masked,
// no flush-to-zero, no denormals-are-zero) and x87 control word 0x037F (the
// same, with 64-bit precision). On a target with neither SSE nor x87 the type
// holds nothing and does nothing.
#pragma once

#include <cstdint>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define SE_FP_X87 1
#if defined(__SSE__)
#define SE_FP_SSE 1
#endif
#endif

namespace se {

inline constexpr uint32_t kStandardMxcsr = 0x1F80;
inline constexpr uint16_t kStandardX87Control = 0x037F;

class FloatingPointScope {
public:
    // Saves the caller's state and sets the standard one.
    FloatingPointScope() noexcept {
        Save();
        SetStandard();
    }
    // Gives the caller its state back.
    ~FloatingPointScope() { HandBack(); }
    FloatingPointScope(const FloatingPointScope&) = delete;
    FloatingPointScope& operator=(const FloatingPointScope&) = delete;

    // Around a call out to the caller: its state for the length of the call
    // (HandBack), then the caller's state as it left it saved again and the
    // standard one set (TakeOver).
    void HandBack() noexcept {
#if defined(SE_FP_SSE)
        // The caller's MXCSR, its sticky flags with it; a caller whose MXCSR
        // was left alone keeps the flags the module raised, as flags never
        // trap.
        if (m_mxcsr_set) WriteMxcsr(m_mxcsr);
#endif
#if defined(SE_FP_X87)
        if (m_x87_set) {
            // Exception flags raised while the standard state masked them
            // would trap at the caller's next x87 instruction once its
            // control word unmasks them: such a caller gets its status flags
            // back as well.
            if (UnmasksAny(m_x87_control) &&
                (ReadX87Status() & kX87Flags) != (m_x87_status & kX87Flags)) {
                RestoreX87(m_x87_control, m_x87_status);
            } else {
                WriteX87Control(m_x87_control);
            }
        }
#endif
    }
    void TakeOver() noexcept {
        Save();
        SetStandard();
    }

private:
    // Reads are what costs (several nanoseconds each on current processors,
    // a write under one): the caller's MXCSR and control word are read once
    // per call, its status word only when that control word unmasks an
    // exception, and a caller already in the standard state is not written
    // to at all.
    void Save() noexcept {
#if defined(SE_FP_SSE)
        m_mxcsr = ReadMxcsr();
#endif
#if defined(SE_FP_X87)
        m_x87_control = ReadX87Control();
        if (UnmasksAny(m_x87_control)) m_x87_status = ReadX87Status();
#endif
    }
    void SetStandard() noexcept {
#if defined(SE_FP_SSE)
        m_mxcsr_set = (m_mxcsr & ~kMxcsrFlags) != kStandardMxcsr;
        if (m_mxcsr_set) WriteMxcsr(kStandardMxcsr);
#endif
#if defined(SE_FP_X87)
        m_x87_set = m_x87_control != kStandardX87Control;
        if (m_x87_set) WriteX87Control(kStandardX87Control);
#endif
    }

    // Each access is volatile with a memory clobber: the compiler moves no
    // load or store across it, and the module's work lies in calls it cannot
    // see into.
#if defined(SE_FP_SSE)
    static constexpr uint32_t kMxcsrFlags = 0x3F;

    static uint32_t ReadMxcsr() noexcept {
        uint32_t value;
        __asm__ __volatile__("stmxcsr %0" : "=m"(value) : : "memory");
        return value;
    }
    static void WriteMxcsr(uint32_t value) noexcept {
        __asm__ __volatile__("ldmxcsr %0" : : "m"(value) : "memory");
    }
#endif
#if defined(SE_FP_X87)
    // Exception flags, stack fault and error summary, and the busy bit that
    // mirrors the summary.
    static constexpr uint16_t kX87Flags = 0x80FF;

    static bool UnmasksAny(uint16_t control) noexcept { return (control & 0x3F) != 0x3F; }
    static uint16_t ReadX87Control() noexcept {
        uint16_t value;
        __asm__ __volatile__("fnstcw %0" : "=m"(value) : : "memory");
        return value;
    }
    static void WriteX87Control(uint16_t value) noexcept {
        __asm__ __volatile__("fldcw %0" : : "m"(value) : "memory");
    }
    static uint16_t ReadX87Status() noexcept {
        uint16_t value;
        __asm__ __volatile__("fnstsw %0" : "=m"(value) : : "memory");
        return value;
    }
    // The control word and the flags of the status word together, through
    // the x87 environment (the only way to set status flags).
    static void RestoreX87(uint16_t control, uint16_t status) noexcept {
        uint32_t environment[7];  // the 28-byte protected-mode layout
        __asm__ __volatile__("fnstenv %0" : "=m"(environment) : : "memory");
        environment[0] = (environment[0] & 0xFFFF0000u) | control;
        environment[1] = (environment[1] & ~uint32_t{kX87Flags}) | (status & kX87Flags);
        __asm__ __volatile__("fldenv %0" : : "m"(environment) : "memory");
    }
#endif

#if defined(SE_FP_SSE)
    uint32_t m_mxcsr = kStandardMxcsr;
    bool m_mxcsr_set = false;  // the standard MXCSR was written for this caller
#endif
#if defined(SE_FP_X87)
    uint16_t m_x87_control = kStandardX87Control;
    uint16_t m_x87_status = 0;
    bool m_x87_set = false;  // the standard control word was written for this caller
#endif
};

}  // namespace se
