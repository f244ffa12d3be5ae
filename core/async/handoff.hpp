#pragma once
// Awaits an operation that reports its end through a callback on a thread of its own (a GLib
// loop, a helper thread). The waiting task holds no worker meanwhile and resumes on its own
// executor, never inside the callback.
#include "core/async/runtime.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace parvel::async {

namespace detail {
// `begin` receives `wake`, which must be called exactly once, from any thread.
Task<void> await_wake(std::function<void(std::function<void()>)> begin);
}  // namespace detail

// `start` receives the callback that ends the wait with its value; it must be called exactly once
// (inline or later, from any thread). Only operations that end by themselves may be awaited so:
// aborting the waiting task does not interrupt the wait.
template <class T>
Task<T> handoff(std::function<void(std::function<void(T)>)> start) {
    auto box = std::make_shared<std::optional<T>>();
    std::function<void(std::function<void()>)> begin = [box, start = std::move(start)](std::function<void()> wake) {
        start([box, wake = std::move(wake)](T value) {
            box->emplace(std::move(value));
            wake();
        });
    };
    co_await detail::await_wake(std::move(begin));
    co_return std::move(**box);
}

}  // namespace parvel::async
