// The kit's floating-point scope: the standard state inside, the caller's
// state back afterwards (its sticky flags included), the caller's state for
// a callback, and no x87 exception left pending when the caller's control
// word unmasks one that was raised while masked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "se_sdk/FloatingPointState.h"

#if defined(SE_FP_SSE) && defined(SE_FP_X87)

namespace {

struct State {
    uint32_t mxcsr;
    uint16_t x87_control;
    bool operator==(const State&) const = default;
    // The control bits alone: a caller in the standard state keeps the
    // sticky flags the scope's work raised.
    State Control() const { return State{mxcsr & ~uint32_t{0x3F}, x87_control}; }
};

void PrintTo(const State& state, std::ostream* out) {
    *out << std::hex << "MXCSR 0x" << state.mxcsr << ", x87 0x" << state.x87_control << std::dec;
}

State Read() {
    State state{};
    __asm__ __volatile__("stmxcsr %0" : "=m"(state.mxcsr) : : "memory");
    __asm__ __volatile__("fnstcw %0" : "=m"(state.x87_control) : : "memory");
    return state;
}

void Write(const State& state) {
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(state.x87_control) : "memory");
    __asm__ __volatile__("ldmxcsr %0" : : "m"(state.mxcsr) : "memory");
}

uint16_t X87Status() {
    uint16_t status = 0;
    __asm__ __volatile__("fnstsw %0" : "=m"(status) : : "memory");
    return status;
}

// 0/0 on the x87 unit: the invalid-operation flag, or a trap when unmasked.
void X87Invalid() {
    __asm__ __volatile__("fldz\n\tfldz\n\tfdivrp\n\tfstp %%st(0)\n\tfwait" : : : "memory", "st");
}

// An inexact SSE division, which raises the precision flag.
float Third(float one) {
    volatile float kept = one;
    return kept / 3.0f;
}

constexpr State kStandard{0x1F80, 0x037F};

// No x87 exception flag left that the caller's control word unmasks (one
// would trap at its next x87 instruction); masked ones may stay raised.
bool NothingPending(const State& caller, uint16_t status) {
    const uint16_t unmasked = static_cast<uint16_t>(~caller.x87_control & 0x3F);
    return (status & unmasked) == 0 && (unmasked == 0 || (status & 0x8080) == 0);
}

class FloatingPointScopeTest : public ::testing::TestWithParam<State> {
protected:
    void TearDown() override { Write(kStandard); }
};

TEST_P(FloatingPointScopeTest, StandardInsideCallersAfter) {
    const State caller = GetParam();
    Write(caller);
    {
        se::FloatingPointScope scope;
        EXPECT_EQ(Read(), kStandard);
        EXPECT_NE(Third(1.0f), 0.0f);
        X87Invalid();  // masked inside
    }
    const State after = Read();
    const uint16_t status = X87Status();
    Write(kStandard);
    EXPECT_EQ(after.Control(), caller);
    // A caller whose MXCSR was changed gets its flags back too.
    if (caller.mxcsr != kStandard.mxcsr) {
        EXPECT_EQ(after.mxcsr, caller.mxcsr);
    }
    EXPECT_TRUE(NothingPending(caller, status)) << std::hex << status;
}

TEST_P(FloatingPointScopeTest, CallerStateForACallback) {
    const State caller = GetParam();
    Write(caller);
    {
        se::FloatingPointScope scope;
        X87Invalid();
        scope.HandBack();
        const State during = Read();
        const uint16_t status = X87Status();
        scope.TakeOver();
        const State again = Read();
        Write(kStandard);
        EXPECT_EQ(during.Control(), caller);
        EXPECT_TRUE(NothingPending(caller, status)) << std::hex << status;
        EXPECT_EQ(again.Control(), kStandard);
        Write(caller);
    }
    const State after = Read();
    Write(kStandard);
    EXPECT_EQ(after.Control(), caller);
}

INSTANTIATE_TEST_SUITE_P(
    CallerStates, FloatingPointScopeTest,
    ::testing::Values(kStandard, State{0x9FC0, 0x037F}, State{0x5F80, 0x037F},
                      State{0x1F00, 0x037F}, State{0x0000, 0x037F}, State{0x1F80, 0x0240},
                      State{0x7F80, 0x0C7E}),
    [](const ::testing::TestParamInfo<State>& tested) {
        char name[32];
        std::snprintf(name, sizeof name, "Mxcsr%04XX87%04X", static_cast<unsigned>(tested.param.mxcsr),
                      static_cast<unsigned>(tested.param.x87_control));
        return std::string(name);
    });

}  // namespace

#endif
