// A progress bar for long runs, on standard output. It is drawn only when
// standard output is a terminal, and only once a run has gone on for a
// moment, so short runs and captured output never show it.
#pragma once

#include <chrono>
#include <cstdint>

namespace modhost {

class ProgressBar {
public:
    explicit ProgressBar(uint64_t total);
    ~ProgressBar();  // clears the bar

    void Update(uint64_t done);

private:
    using Clock = std::chrono::steady_clock;

    uint64_t m_total;
    bool m_terminal;
    bool m_shown = false;
    Clock::time_point m_start;
    Clock::time_point m_last_drawn;
};

}  // namespace modhost
