/*
 * Runs queued tasks on a fixed set of threads. spawn puts a task in the queue under the shared
 * mutex and wakes one worker; work takes it, runs it unlocked and counts it as running meanwhile.
 * The destructor drops waiting tasks and gives running ones two seconds to finish.
 */
#include "framework/worker_pool.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

namespace framework {

std::size_t WorkerPool::default_size() {
    const unsigned n = std::thread::hardware_concurrency();
    return n < 2 ? 2 : n;
}

WorkerPool::WorkerPool(std::size_t threads) : shared_(std::make_shared<Shared>()) {
    if (threads < 1) threads = 1;
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back(work, shared_);
}

WorkerPool::~WorkerPool() {
    bool drained;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        shared_->queue.clear();
        shared_->wake.notify_all();
        drained = shared_->idle.wait_for(lock, std::chrono::seconds(2), [&] { return shared_->running == 0; });
    }
    // Joining has to wait until the lock is released, because workers need the mutex to leave
    // their loop.
    for (auto& thread : threads_) {
        if (drained) thread.join();
        else thread.detach();  // the shared state lives on in the thread
    }
}

void WorkerPool::spawn(std::function<void()> task) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->queue.push_back(std::move(task));
    shared_->wake.notify_one();
}

void WorkerPool::work(std::shared_ptr<Shared> shared) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
            if (shared->queue.empty()) return;
            task = std::move(shared->queue.front());
            shared->queue.pop_front();
            // Counted under the same lock as the pop, so the destructor can't mistake a task just
            // taken for idleness.
            ++shared->running;
        }
        try {
            task();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "task failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "task failed\n");
        }
        // Frees the task's captures while it still counts as running, and outside the lock.
        task = nullptr;
        std::lock_guard lock(shared->mutex);
        --shared->running;
        if (shared->running == 0) shared->idle.notify_all();
    }
}

}  // namespace framework
