#include <windows.h>

#include <system_error>

#include "StartLatch.h"

namespace modhost {

StartLatch::StartLatch(std::ptrdiff_t count)
    : left_(count), released_(CreateEventW(nullptr, TRUE, count <= 0 ? TRUE : FALSE, nullptr)) {
    if (released_ == nullptr)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
}

StartLatch::~StartLatch() { CloseHandle(released_); }

void StartLatch::CountDown(std::ptrdiff_t arrivals) {
    const std::ptrdiff_t before = left_.fetch_sub(arrivals, std::memory_order_acq_rel);
    if (before > 0 && before <= arrivals) SetEvent(released_);
}

void StartLatch::Wait() {
    // INFINITE only fails on a handle that is not the event's, which this
    // object owns and closes last.
    WaitForSingleObject(released_, INFINITE);
}

}  // namespace modhost
