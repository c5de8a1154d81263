// What a call into the module costs beyond the work it asks for: the
// request entry (stack realignment on i686, the kit's floating-point state
// set and the host's given back) against the same request dispatched on the
// instance directly, with the host in the standard state and in another one
// (flush-to-zero), where the entry has to write the state both ways.
#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include "bench/bench_host.h"
#include "bench/suite.h"
#include "se_sdk/FloatingPointState.h"

namespace bench {
namespace {

// The caller's MXCSR for the length of a benchmark.
class CallerMxcsr {
public:
    explicit CallerMxcsr(unsigned value) : m_saved(_mm_getcsr()) { _mm_setcsr(value); }
    ~CallerMxcsr() { _mm_setcsr(m_saved); }
    CallerMxcsr(const CallerMxcsr&) = delete;
    CallerMxcsr& operator=(const CallerMxcsr&) = delete;

private:
    unsigned m_saved;
};

void RequestThroughEntry(benchmark::State& state, unsigned caller_mxcsr) {
    BenchInstance bench(false);
    ModuleRecord* record = bench.Instance().Record();
    const CallerMxcsr caller(caller_mxcsr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(record->request(record, RequestIsIdle, 0, 0, nullptr, 0.0f));
    }
}

void RequestDispatched(benchmark::State& state) {
    BenchInstance bench(false);
    SEModule_base& instance = bench.Instance();
    benchmark::DoNotOptimize(&instance);
    for (auto _ : state) {
        benchmark::DoNotOptimize(instance.Dispatch(RequestIsIdle, 0, 0, nullptr, 0.0f));
    }
}

void ScopeAlone(benchmark::State& state, unsigned caller_mxcsr) {
    const CallerMxcsr caller(caller_mxcsr);
    for (auto _ : state) {
        se::FloatingPointScope scope;
        benchmark::ClobberMemory();
    }
}

const bool kRegistered = [] {
    Register("entry/is_idle/dispatched_directly", RequestDispatched);
    Register("entry/is_idle/request_entry", RequestThroughEntry, 0x1F80u);
    Register("entry/is_idle/request_entry_host_ftz", RequestThroughEntry, 0x9FC0u);
    Register("entry/floating_point_scope", ScopeAlone, 0x1F80u);
    Register("entry/floating_point_scope_host_ftz", ScopeAlone, 0x9FC0u);
    return true;
}();

}  // namespace
}  // namespace bench
