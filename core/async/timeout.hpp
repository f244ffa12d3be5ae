#pragma once
// Runs an awaitable with a deadline. The first to finish decides: the operation's own result (or
// exception), or the deadline, which cancels the operation and waits until it has stopped. Call it
// from a task of this runtime: the operation and the timer share the task's strand.
#include "core/async/runtime.hpp"

#include <optional>

namespace parvel::async {

namespace detail {
// True when `op` finished first; rethrows what escaped it.
Task<bool> race_deadline(Task<void> op, Duration limit);
}  // namespace detail

// Empty when `limit` passed first.
template <class T>
Task<std::optional<T>> with_timeout(Task<T> op, Duration limit) {
    std::optional<T> out;
    if (!co_await detail::race_deadline(detail::store_into(std::move(op), out), limit)) {
        co_return std::nullopt;
    }
    co_return out;
}

// False when `limit` passed first.
inline Task<bool> with_timeout(Task<void> op, Duration limit) {
    return detail::race_deadline(std::move(op), limit);
}

}  // namespace parvel::async
