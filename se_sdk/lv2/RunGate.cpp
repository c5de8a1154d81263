// The save's side of the run gate, and the process-wide fence it needs
// (the adapter is built for Linux alone).
#include "se_sdk/lv2/RunGate.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace se::lv2 {

namespace {

int Membarrier(int command) { return static_cast<int>(syscall(SYS_membarrier, command, 0, 0)); }

// Whether membarrier's private expedited fence can be used, the process
// registered for it once (Linux 4.14 on; a container may refuse the call).
bool ProcessFenceWorks() {
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    static const bool works = Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    return works;
#endif
}

}  // namespace

RunGate::RunGate() : m_fence_runs(!ProcessFenceWorks()) {}

void RunGate::BeginSave() {
    while (m_saving.exchange(true, std::memory_order_seq_cst)) std::this_thread::yield();
    if (!m_fence_runs) Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    // A run that had not seen the save ends first; polled, since a run is
    // short and this is not the audio thread.
    while (m_running.load(std::memory_order_seq_cst)) std::this_thread::yield();
}

void RunGate::EndSave() {
    m_saving.store(false, std::memory_order_release);
    m_saving.notify_all();
}

void RunGate::WaitForSave() {
    // Out of the way of the save, until it ends; then in again, as at the
    // start of the run.
    for (;;) {
        m_running.store(false, std::memory_order_release);
        m_saving.wait(true, std::memory_order_acquire);
        m_running.store(true, std::memory_order_seq_cst);
        if (!m_saving.load(std::memory_order_seq_cst)) return;
    }
}

}  // namespace se::lv2
