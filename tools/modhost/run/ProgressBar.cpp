/*
 * Redraws a single terminal line in place, using a carriage return and no newline, and blanks it
 * on destruction if it was ever drawn. The object's scope must therefore end before other text
 * goes to standard output.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#define MODHOST_ISATTY(stream) _isatty(_fileno(stream))
#else
#include <unistd.h>
#define MODHOST_ISATTY(stream) isatty(fileno(stream))
#endif

namespace modhost {

namespace {
constexpr auto kFirstDrawAfter = std::chrono::milliseconds(400);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kWidth = 40;
}  // namespace

ProgressBar::ProgressBar(uint64_t total)
    : m_total(total), m_terminal(MODHOST_ISATTY(stdout) != 0), m_start(Clock::now()) {}

ProgressBar::~ProgressBar() {
    if (!m_shown) return;
    std::printf("\r%*s\r", kWidth + 24, "");
    std::fflush(stdout);
}

void ProgressBar::Update(uint64_t done) {
    if (!m_terminal || m_total == 0) return;
    const auto now = Clock::now();
    // Nothing is drawn in the first 400 ms; after that, calls less than 100 ms since the last
    // drawing return at once.
    if (now - m_start < kFirstDrawAfter || (m_shown && now - m_last_drawn < kRedrawEvery)) return;
    m_shown = true;
    m_last_drawn = now;
    // With 12000 of 48000 frames done this gives 10 of 40 marks. `done` must not exceed the total,
    // or the count of dots below goes negative.
    const auto filled = static_cast<int>(done * kWidth / m_total);
    std::printf("\r[%s%s] %3d%% of %llu frames",
                std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(kWidth - filled), '.').c_str(),
                static_cast<int>(done * 100 / m_total), static_cast<unsigned long long>(m_total));
    std::fflush(stdout);
}

}  // namespace modhost
