// The worker pool runs every task, on several threads, and survives failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "ceiling.hpp"
#include "framework/worker_pool.hpp"

TEST(WorkerPool, RunsTasksConcurrentlyAndSurvivesAThrowingTask) {
    EXPECT_GE(framework::WorkerPool::default_size(), 2u);
    std::atomic<int> done{0};
    std::latch both_running(2);
    {
        framework::WorkerPool pool(2);
        pool.spawn([] { throw std::runtime_error("boom"); });
        // Two tasks that each wait for the other: only finishes with two threads.
        for (int i = 0; i < 2; ++i) {
            pool.spawn([&] {
                both_running.arrive_and_wait();
                ++done;
            });
        }
        const auto ceiling = std::chrono::steady_clock::now() + testing_support::kThreadCeiling;
        while (done.load() < 2 && std::chrono::steady_clock::now() < ceiling)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(done.load(), 2);
}
