// The checks' random numbers: splitmix64, written out so that a seed gives
// the same run with every compiler and standard library.
#pragma once

#include <cstdint>
#include <span>

namespace modhost::check {

class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}

    uint64_t Next() {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    uint32_t Word() { return static_cast<uint32_t>(Next() >> 32); }
    // 0 to bound - 1; bound > 0.
    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }
    // low to high, both included.
    int32_t Between(int32_t low, int32_t high) {
        return low + static_cast<int32_t>(Below(static_cast<uint32_t>(high - low) + 1));
    }
    bool Percent(uint32_t chance) { return Below(100) < chance; }
    template <class T>
    const T& Pick(std::span<const T> choices) {
        return choices[Below(static_cast<uint32_t>(choices.size()))];
    }
    // A new generator whose numbers do not follow this one's.
    Random Split() { return Random(Next()); }

private:
    uint64_t m_state;
};

}  // namespace modhost::check
