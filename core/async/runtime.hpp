#pragma once
// The task runtime: one thread pool with a worker per logical processor, running C++20 coroutines.
// Every task runs on a strand of its own, so a task's steps never overlap while different tasks
// run in parallel. Only <boost/asio/awaitable.hpp> is needed to write tasks; the rest of Asio stays
// in the .cpp files of this folder.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

// GCC 12 destroys a lambda temporary that captures by value twice when it is created anywhere in a
// full expression that contains co_await (`co_await f([x] {...})`, also when converted to
// std::function): create the lambda in a statement of its own first.

namespace parvel::async {

using Executor = boost::asio::any_io_executor;
template <class T>
using Task = boost::asio::awaitable<T>;
using Duration = std::chrono::steady_clock::duration;

// A new strand on the shared pool (the pool is created on first use).
Executor new_strand();

// The executor of one thread of its own, apart from the pool (created on first use): for a
// connection whose I/O and the steps that use it stay on one thread instead of waking pool workers.
Executor io_thread();

// Starts `task` detached on a strand of its own. An exception escaping it is handed to `on_throw`
// (on a worker thread), so no task ends unnoticed. Pass arguments as coroutine parameters, never as
// lambda captures: a lambda temporary dies before its coroutine runs.
void spawn(Task<void> task, std::function<void(std::exception_ptr)> on_throw);

// What escaped a task, in one line ("task failed: ...").
std::string describe_failure(std::exception_ptr e);

// Waits `d` on the task's executor; an aborted or timed-out task stops waiting at once.
Task<void> sleep_for(Duration d);

// Stops the workers and joins them; tasks not yet finished never resume. For tools that exit.
void stop_runtime();

namespace detail {
void run_and_wait(Task<void> task);  // rethrows what escapes the task
template <class T>
Task<void> store_into(Task<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}
}  // namespace detail

// Runs `task` on the runtime and blocks the calling thread until it ends. Only for threads outside
// the runtime (tests, command-line tools); a worker that calls it may deadlock the pool.
template <class T>
T block_on(Task<T> task) {
    std::optional<T> out;
    detail::run_and_wait(detail::store_into(std::move(task), out));
    return std::move(*out);
}
inline void block_on(Task<void> task) { detail::run_and_wait(std::move(task)); }

}  // namespace parvel::async
