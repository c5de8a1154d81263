// The latch that starts a check's threads together.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "StartLatch.h"

namespace {

using modhost::StartLatch;
using namespace std::chrono_literals;

// What the threads of one start share; kept alive by any thread still
// waiting, should one never get past the latch.
struct Start {
    explicit Start(int threads) : latch(threads) {}
    StartLatch latch;
    std::atomic<int> past{0};
};

// Waits until `count` threads got past the latch, for `limit` at most.
bool AllPast(const Start& start, int count, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (start.past.load() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Many starts of four threads, as the parallel check makes: the last
// arrival's release meets the other threads at every point of their wait,
// and none of them may miss it.
TEST(StartLatch, EveryThreadOfEveryStartGetsPast) {
    constexpr int kThreads = 4;
    constexpr int kStarts = 3000;
    for (int round = 0; round < kStarts; ++round) {
        auto start = std::make_shared<Start>(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([start] {
                start->latch.ArriveAndWait();
                ++start->past;
            });
        }
        if (!AllPast(*start, kThreads, 30s)) {
            for (std::thread& thread : threads) thread.detach();
            FAIL() << "start " << round << ": " << start->past.load() << " of " << kThreads
                   << " threads got past the latch within 30 s";
        }
        for (std::thread& thread : threads) thread.join();
    }
}

// The starter counts down for the threads it could not start: the ones
// that did start go on; a latch at zero lets every later wait through.
TEST(StartLatch, CountingDownForThreadsNotStartedReleasesTheRest) {
    auto start = std::make_shared<Start>(4);
    std::thread started([start] {
        start->latch.ArriveAndWait();
        ++start->past;
    });
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(start->past.load(), 0) << "a thread got past before the count reached zero";
    start->latch.CountDown(3);
    const bool past = AllPast(*start, 1, 30s);
    if (!past) started.detach();
    ASSERT_TRUE(past) << "the thread that started still waits";
    started.join();
    start->latch.Wait();
    start->latch.CountDown();  // below zero: no second release, no fault
    start->latch.Wait();
}

}  // namespace
