// The kit's floating-point scope: the standard state inside, the caller's
// state back afterwards (its sticky flags included, and the module's beside
// them where the caller masks every exception and keeps the standard
// MXCSR), the caller's state for a callback and the one it sets there, a
// host that calls the instance again from a callback, the state a module's
// constructor runs in, and no x87 exception left pending when the caller's
// control word unmasks one that was raised while masked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "se_sdk/FloatingPointState.h"
#include "se_sdk/SEModule_main.h"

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

// 1/3 on the x87 unit: the precision flag, or a trap when unmasked.
void X87Inexact() {
    const int32_t three = 3;
    __asm__ __volatile__("fld1\n\tfidivl %0\n\tfstp %%st(0)\n\tfwait" : : "m"(three) : "memory", "st");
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
        X87Inexact();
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
        X87Inexact();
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

// The exception flags the caller raised itself, for exceptions it masks,
// stay raised through a call and during a callback: the scope hands back
// the caller's state, and takes none of it away.
TEST_P(FloatingPointScopeTest, CallersOwnFlagsStayRaised) {
    const State caller = GetParam();
    Write(caller);
    if ((caller.x87_control & 0x01) != 0) X87Invalid();
    if ((caller.x87_control & 0x20) != 0) X87Inexact();
    if ((caller.mxcsr & 0x1000) != 0) {
        EXPECT_NE(Third(1.0f), 0.0f);
    }
    const uint16_t x87_flags = X87Status() & 0x3F;
    const uint32_t sse_flags = Read().mxcsr & 0x3F;
    uint16_t during = 0;
    uint32_t during_sse = 0;
    {
        se::FloatingPointScope scope;
        X87Invalid();
        X87Inexact();
        scope.HandBack();
        during = X87Status();
        during_sse = Read().mxcsr;
        scope.TakeOver();
    }
    const uint16_t after = X87Status();
    const uint32_t after_sse = Read().mxcsr;
    Write(kStandard);
    EXPECT_EQ(during & x87_flags, x87_flags) << std::hex << during;
    EXPECT_EQ(after & x87_flags, x87_flags) << std::hex << after;
    EXPECT_EQ(during_sse & sse_flags, sse_flags) << std::hex << during_sse;
    EXPECT_EQ(after_sse & sse_flags, sse_flags) << std::hex << after_sse;
}

// A state other than `state`: round down at 53 bits, or else toward zero
// at 24 bits.
State OtherThan(const State& state) {
    return state == State{0x3F80, 0x027F} ? State{0x7F80, 0x0C7F} : State{0x3F80, 0x027F};
}

// A caller that sets another state during a callback has that state when
// the call returns: the scope takes the caller's state as the callback left
// it.
TEST_P(FloatingPointScopeTest, CallerKeepsTheStateItSetInACallback) {
    const State caller = GetParam();
    const State changed = OtherThan(caller);
    Write(caller);
    {
        se::FloatingPointScope scope;
        scope.HandBack();
        Write(changed);
        scope.TakeOver();
        const State inside = Read();
        Write(kStandard);
        EXPECT_EQ(inside.Control(), kStandard);
        Write(inside);
    }
    const State after = Read();
    Write(kStandard);
    EXPECT_EQ(after, changed);
}

// A module that makes two callbacks in a call; the host's first callback
// calls the instance again, in another state, and that call makes one
// callback of its own. Each side notes the state it runs in.
constexpr int32_t kOuterCall = 100;  // codes the kit does not know: the module's own
constexpr int32_t kInnerCall = 101;
std::vector<State> g_host_states;
State g_reentry_state;

class ReentryProbe : public SEModule_base {
public:
    using SEModule_base::SEModule_base;
    int32_t Dispatch(int32_t code, int32_t index, int32_t value, void* ptr, float opt) override {
        if (code != kOuterCall && code != kInnerCall) return SEModule_base::Dispatch(code, index, value, ptr, opt);
        states.push_back(Read());
        CallHost(HostGetSampleClock);
        states.push_back(Read());
        if (code == kOuterCall) {
            CallHost(HostGetSampleClock);
            states.push_back(Read());
        }
        return 0;
    }
    std::vector<State> states;
};

intptr_t SE_CDECL ReenteringHost(ModuleRecord* record, int32_t, int32_t, int32_t, void*, float) {
    const State found = Read();
    g_host_states.push_back(found);
    if (g_host_states.size() == 1) {
        Write(g_reentry_state);
        record->request(record, kInnerCall, 0, 0, nullptr, 0.0f);
        Write(found);
    }
    return 0;
}

// A host that calls the instance again from a callback: each callback runs
// in the state of the host's call it belongs to, the outer call's second
// one too, and the module in the standard state throughout.
TEST_P(FloatingPointScopeTest, ReentryKeepsEachSideInItsState) {
    const State caller = GetParam();
    g_reentry_state = OtherThan(caller);
    g_host_states.clear();
    g_host_states.reserve(8);
    ReentryProbe probe(&ReenteringHost);
    probe.states.reserve(8);
    ModuleRecord* record = probe.Record();
    Write(caller);
    record->request(record, kOuterCall, 0, 0, nullptr, 0.0f);
    const State after = Read();
    Write(kStandard);
    EXPECT_EQ(after.Control(), caller);
    ASSERT_EQ(g_host_states.size(), 3u);
    EXPECT_EQ(g_host_states[0].Control(), caller) << "the outer call's first callback";
    EXPECT_EQ(g_host_states[1].Control(), g_reentry_state) << "the inner call's callback";
    EXPECT_EQ(g_host_states[2].Control(), caller) << "the outer call's second callback";
    ASSERT_EQ(probe.states.size(), 5u);
    for (size_t k = 0; k < probe.states.size(); ++k) {
        EXPECT_EQ(probe.states[k].Control(), kStandard) << "module, note " << k;
    }
}

// A flag the module raises stays raised for a caller that had raised flags
// of its own and masks every exception (in the standard MXCSR): neither a
// call nor a callback takes it away.
TEST(FloatingPointScope, FlagsRaisedInsideStayForACallerWithItsOwnRaised) {
    struct Case {
        const char* name;
        State caller;
    };
    const Case cases[] = {
        {"the standard state", kStandard},
        {"x87 at 53 bits", State{0x1F80, 0x027F}},
    };
    for (const Case& c : cases) {
        for (const bool callback : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (callback ? ", in a callback" : ", after the call"));
            // The caller's own: invalid operation, on both units.
            Write(State{c.caller.mxcsr | 0x01, c.caller.x87_control});
            X87Invalid();
            uint16_t x87 = 0;
            uint32_t sse = 0;
            {
                se::FloatingPointScope scope;
                // The module's: precision, on both units.
                EXPECT_NE(Third(1.0f), 0.0f);
                X87Inexact();
                if (callback) {
                    scope.HandBack();
                    x87 = X87Status();
                    sse = Read().mxcsr;
                    scope.TakeOver();
                }
            }
            if (!callback) {
                x87 = X87Status();
                sse = Read().mxcsr;
            }
            Write(kStandard);
            EXPECT_EQ(sse & 0x21, 0x21u) << std::hex << sse;
            EXPECT_EQ(x87 & 0x21, 0x21) << std::hex << x87;
        }
    }
}

// A module that notes the state its constructor runs in.
class ConstructorStateProbe : public SEModule_base {
public:
    explicit ConstructorStateProbe(HostCallback host) : SEModule_base(host), seen(Read()) {}
    State seen;
};

// `main` makes the instance in the kit's state whatever the host's, and
// gives the host's back on return.
TEST_P(FloatingPointScopeTest, ConstructorRunsInTheStandardState) {
    const State caller = GetParam();
    Write(caller);
    ModuleRecord* record = se::CreateModule<ConstructorStateProbe>(nullptr);
    const State after = Read();
    Write(kStandard);
    ASSERT_NE(record, nullptr);
    auto* probe =
        static_cast<ConstructorStateProbe*>(static_cast<SEModule_base*>(record->instance));
    EXPECT_EQ(probe->seen, kStandard);
    EXPECT_EQ(after.Control(), caller);
    delete probe;
}

INSTANTIATE_TEST_SUITE_P(
    CallerStates, FloatingPointScopeTest,
    ::testing::Values(kStandard, State{0x9FC0, 0x037F}, State{0x5F80, 0x037F},
                      State{0x1F00, 0x037F}, State{0x0000, 0x037F}, State{0x1F80, 0x0240},
                      State{0x7F80, 0x0C7E},
                      // only the precision exception unmasked
                      State{0x1F80, 0x035F},
                      // double precision, every exception masked
                      State{0x1F80, 0x027F}, State{0x9FC0, 0x027F}),
    [](const ::testing::TestParamInfo<State>& tested) {
        char name[32];
        std::snprintf(name, sizeof name, "Mxcsr%04XX87%04X", static_cast<unsigned>(tested.param.mxcsr),
                      static_cast<unsigned>(tested.param.x87_control));
        return std::string(name);
    });

}  // namespace

#endif
