/*
 * Counts arrivals under a mutex and wakes the waiters through a condition variable when the count
 * runs out.
 */
#include "StartLatch.h"

namespace modhost {

StartLatch::StartLatch(std::ptrdiff_t count) : left_(count) {}

StartLatch::~StartLatch() = default;

void StartLatch::CountDown(std::ptrdiff_t arrivals) {
    bool release = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // True only for the call that brings the count to zero or past it: with 2 left, 3 arrivals
        // release too.
        release = left_ > 0 && left_ <= arrivals;
        left_ -= arrivals;
    }
    if (release) released_.notify_all();
}

void StartLatch::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [this] { return left_ <= 0; });
}

}  // namespace modhost
