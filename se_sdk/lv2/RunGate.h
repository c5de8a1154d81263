// Run and save never at once: LV2 lets a host save an instance's state on
// a thread of its own while its audio thread runs the instance, and the
// module must not write its data while a block call steps the queue.
//
// The run's side costs two plain stores and a load, no locked instruction:
// a run marks itself running, then looks whether a save is under way. The
// save marks itself, then makes every thread of the process pass a full
// memory fence (Linux's membarrier) before it looks whether a run is under
// way: so either the save sees the run and waits for its end, or the run
// sees the save and waits for the write to end (a run skipped or cut short
// would shift Output). Where membarrier is missing, and under the thread
// sanitizer, which does not know it, each run fences itself instead.
#pragma once

#include <atomic>

namespace se::lv2 {

class RunGate {
public:
    RunGate();
    RunGate(const RunGate&) = delete;
    RunGate& operator=(const RunGate&) = delete;

    // The audio thread, around a run's work.
    void EnterRun() {
        m_running.store(true, kRunOrder);
#if !defined(__SANITIZE_THREAD__)
        if (m_fence_runs) std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (m_saving.load(kRunLoadOrder)) [[unlikely]] WaitForSave();
    }
    void LeaveRun() { m_running.store(false, std::memory_order_release); }

    // A save's thread: BeginSave returns once no run is under way, and no
    // run starts until EndSave. Saves wait for one another.
    void BeginSave();
    void EndSave();

private:
#if defined(__SANITIZE_THREAD__)
    // The sanitizer knows neither membarrier nor fences: sequentially
    // consistent stores and loads on both sides.
    static constexpr std::memory_order kRunOrder = std::memory_order_seq_cst;
    static constexpr std::memory_order kRunLoadOrder = std::memory_order_seq_cst;
#else
    static constexpr std::memory_order kRunOrder = std::memory_order_relaxed;
    static constexpr std::memory_order kRunLoadOrder = std::memory_order_acquire;
#endif
    [[gnu::noinline]] void WaitForSave();

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_saving{false};
    bool m_fence_runs;  // no membarrier: each run fences itself
};

}  // namespace se::lv2
