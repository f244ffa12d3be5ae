#pragma once
// Blocking work that must not hold a worker of the pool (a name lookup, a child process): it runs on
// a thread of its own, and the task waits for it at most until `deadline`. Work that outlives the
// wait finishes on its own and its result is dropped.
#include "core/async/runtime.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace parvel::async {

using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

namespace detail {
// True when `work` ended before `deadline`.
Task<bool> run_detached_void(std::function<void()> work, Deadline deadline);
}  // namespace detail

// Empty when `deadline` came first or `work` threw. `work` may run on past the deadline: it must own
// what it uses.
template <class T>
Task<std::optional<T>> run_detached(std::function<T()> work, Deadline deadline) {
    auto out = std::make_shared<std::optional<T>>();
    std::function<void()> run = [out, work = std::move(work)] { out->emplace(work()); };
    if (!co_await detail::run_detached_void(std::move(run), deadline)) co_return std::nullopt;
    co_return std::move(*out);  // empty when `work` threw
}

}  // namespace parvel::async
