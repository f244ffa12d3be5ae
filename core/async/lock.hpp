#pragma once
// Asynchronous locks of the task runtime: a task that waits for one yields its worker thread and may
// hold the lock across its own waits. Waiters are served strictly first come, first served, and a
// waiting writer keeps new readers out, so nobody starves. A wait can be cancelled (task aborted,
// deadline passed); the lock is then not taken and the queue moves on.
#include "core/async/runtime.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace parvel::async {

namespace detail {
class Parked;

// The queue and holder count behind both locks.
class LockQueue {
public:
    LockQueue() = default;
    LockQueue(const LockQueue&) = delete;
    LockQueue& operator=(const LockQueue&) = delete;

    Task<void> acquire(bool exclusive);
    void release(bool exclusive);
    std::size_t waiting();

private:
    struct Waiter {
        std::shared_ptr<Parked> parked;
        bool exclusive;
    };
    bool can_take(bool exclusive) const;
    void take(bool exclusive);
    void grant_waiters();  // under mutex_: hands the lock to the waiters at the front that fit

    std::mutex mutex_;
    int readers_ = 0;
    bool writer_ = false;
    std::deque<Waiter> waiters_;
};

// Releases what it holds when it goes; move-only.
template <bool Exclusive>
class LockGuard {
public:
    explicit LockGuard(LockQueue& q) : queue_(&q) {}
    LockGuard(LockGuard&& o) noexcept : queue_(std::exchange(o.queue_, nullptr)) {}
    LockGuard& operator=(LockGuard&& o) noexcept {
        if (this != &o) {
            unlock();
            queue_ = std::exchange(o.queue_, nullptr);
        }
        return *this;
    }
    ~LockGuard() { unlock(); }
    // Releases early; the guard then holds nothing.
    void unlock() {
        if (queue_) std::exchange(queue_, nullptr)->release(Exclusive);
    }

private:
    LockQueue* queue_;
};
}  // namespace detail

class AsyncMutex {
public:
    using Guard = detail::LockGuard<true>;
    Task<Guard> lock();
    // How many tasks wait for the lock (diagnostics and tests).
    std::size_t waiting() { return queue_.waiting(); }

private:
    detail::LockQueue queue_;
};

// Many readers at once, or one writer.
class AsyncRwLock {
public:
    using ReadGuard = detail::LockGuard<false>;
    using WriteGuard = detail::LockGuard<true>;
    Task<ReadGuard> read();
    Task<WriteGuard> write();
    std::size_t waiting() { return queue_.waiting(); }

private:
    detail::LockQueue queue_;
};

}  // namespace parvel::async
