/*
 * Implements the FIFO queue behind AsyncMutex and AsyncRwLock. Holders are counted in readers_ and
 * writer_, waiters sit in waiters_ under mutex_, and release hands the lock straight to the
 * fitting waiters at the front. acquire takes the lock at once when nobody waits and parks
 * otherwise. lock, read and write wrap acquire in a guard that releases on destruction.
 */
#include "core/async/lock.hpp"

#include "core/async/park.hpp"

#include <algorithm>

namespace parvel::async {
namespace detail {

bool LockQueue::can_take(bool exclusive) const {
    // A reader is blocked only by a writer; a writer needs no writer and zero readers.
    return exclusive ? (!writer_ && readers_ == 0) : !writer_;
}

void LockQueue::take(bool exclusive) {
    if (exclusive) writer_ = true;
    else ++readers_;
}

Task<void> LockQueue::acquire(bool exclusive) {
    {
        std::lock_guard lk(mutex_);
        // The empty-queue check keeps the order fair: a reader arriving while a writer waits
        // queues behind it even though readers hold the lock.
        if (waiters_.empty() && can_take(exclusive)) {
            take(exclusive);
            co_return;
        }
    }
    auto attach = [this, exclusive](std::shared_ptr<Parked> p) {
        // The check is repeated under the lock inside park, because the queue may have emptied
        // since the fast path. Returning false ends the wait without suspending.
        if (waiters_.empty() && can_take(exclusive)) {
            take(exclusive);
            return false;
        }
        waiters_.push_back({std::move(p), exclusive});
        return true;
    };
    auto detach = [this](Parked* p) {
        auto it = std::find_if(waiters_.begin(), waiters_.end(),
                               [p](const Waiter& w) { return w.parked.get() == p; });
        if (it == waiters_.end()) return false;  // already granted
        waiters_.erase(it);
        // A cancelled writer at the front may have been all that kept readers behind it waiting.
        grant_waiters();
        return true;
    };
    co_await park(mutex_, attach, detach);
}

void LockQueue::release(bool exclusive) {
    std::lock_guard lk(mutex_);
    if (exclusive) writer_ = false;
    else --readers_;
    grant_waiters();
}

std::size_t LockQueue::waiting() {
    std::lock_guard lk(mutex_);
    return waiters_.size();
}

void LockQueue::grant_waiters() {
    // For example, with a queue of [reader, reader, writer] after a writer releases, both readers
    // are granted, and the writer stops the loop because readers_ is then 2.
    while (!waiters_.empty() && can_take(waiters_.front().exclusive)) {
        Waiter w = std::move(waiters_.front());
        waiters_.pop_front();
        // Handed over before the waiter runs, so nobody can slip in between.
        take(w.exclusive);
        w.parked->wake({});
        // A granted writer excludes everyone else, so no later waiter can fit.
        if (w.exclusive) break;
    }
}

}  // namespace detail

Task<AsyncMutex::Guard> AsyncMutex::lock() {
    co_await queue_.acquire(true);
    // The guard is built only after the queue has counted this task as the holder.
    co_return Guard(queue_);
}

Task<AsyncRwLock::ReadGuard> AsyncRwLock::read() {
    co_await queue_.acquire(false);
    co_return ReadGuard(queue_);
}

Task<AsyncRwLock::WriteGuard> AsyncRwLock::write() {
    co_await queue_.acquire(true);
    co_return WriteGuard(queue_);
}

}  // namespace parvel::async
