// A single-use count-down latch: threads arrive, and all go on once the
// count has reached zero. modhost starts the threads of a check with it, so
// that instances run at the same time.
//
// Not std::latch: on targets without futexes (mingw-w64), libstdc++ 12's
// std::latch waits through its atomic-wait fallback, which reads the wait
// word before it takes the mutex and notifies without taking it, so a
// count-down that falls between the waiter's read and its wait on the
// condition variable wakes no one, and the waiter waits forever.
//
// Windows: a manual-reset event, set by the arrival that brings the count
// to zero. The event stays set, so a thread that waits after it was set
// returns at once: no order of arrival and wait can miss it.
// Elsewhere: the count under a mutex, with a condition variable.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#include <atomic>
#else
#include <condition_variable>
#include <mutex>
#endif

namespace modhost {

class StartLatch {
public:
    // Throws std::system_error when the system gives no event.
    explicit StartLatch(std::ptrdiff_t count);
    ~StartLatch();
    StartLatch(const StartLatch&) = delete;
    StartLatch& operator=(const StartLatch&) = delete;

    // Takes `arrivals` off the count; at zero, releases every waiter. For a
    // thread that could not be started, the starter counts it down, so that
    // the others do not wait for it.
    void CountDown(std::ptrdiff_t arrivals = 1);
    // Returns once the count is zero.
    void Wait();
    void ArriveAndWait() {
        CountDown();
        Wait();
    }

private:
#if defined(_WIN32)
    std::atomic<std::ptrdiff_t> left_;
    void* released_;  // the event's HANDLE
#else
    std::ptrdiff_t left_;
    std::mutex mutex_;
    std::condition_variable released_;
#endif
};

}  // namespace modhost
