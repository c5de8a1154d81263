// The seed of a randomised test: GoogleTest's, so that a failing run is
// repeated with --gtest_random_seed=<the printed seed>.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

namespace unit {

inline unsigned TestSeed() {
    const unsigned seed = static_cast<unsigned>(::testing::UnitTest::GetInstance()->random_seed());
    std::printf("seed %u (repeat with --gtest_random_seed=%u)\n", seed, seed);
    return seed;
}

}  // namespace unit
