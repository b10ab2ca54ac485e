// The threads that run task commands and other slow work off the event loop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace framework {

class WorkerPool {
public:
    // Hardware threads, at least two.
    static std::size_t default_size();

    explicit WorkerPool(std::size_t threads = default_size());
    // Waits a moment for running tasks, then lets the stragglers go: a task
    // stuck on the network must not hold the process open.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Thread-safe. A task's exception is logged and dropped.
    void spawn(std::function<void()> task);

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<std::function<void()>> queue;
        std::size_t running = 0;
        bool stopping = false;
    };
    static void work(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
};

}  // namespace framework
