#pragma once
// A task that its owner can abort from any thread. Aborting ends the task at its next wait; a task
// aborted before it ended gives "aborted" to whoever joins it, whatever it was about to return; an
// abort after its end changes nothing and its own result stands.
#include "core/async/runtime.hpp"

#include <boost/system/result.hpp>

#include <memory>
#include <optional>
#include <string>

namespace parvel::async {

// How a task ended when it gave no value of its own.
struct TaskFailure {
    enum class Kind { Aborted, Threw };
    Kind kind;
    std::string what;  // Threw: a description of what escaped the task

    friend bool operator==(const TaskFailure&, const TaskFailure&) = default;
};

// Lets boost::system::result<T, TaskFailure>::value() report a failure.
[[noreturn]] void throw_exception_from_error(const TaskFailure& f, const boost::source_location& loc);

template <class T>
using TaskResult = boost::system::result<T, TaskFailure>;

namespace detail {
struct TaskCore;
std::shared_ptr<TaskCore> start_task(Task<void> body);
void abort_task(const std::shared_ptr<TaskCore>& core);
// Empty when the body ran to its end unaborted.
Task<std::optional<TaskFailure>> join_task(std::shared_ptr<TaskCore> core);

template <class T>
Task<void> store_shared(Task<T> body, std::shared_ptr<std::optional<T>> out) {
    out->emplace(co_await std::move(body));
}
}  // namespace detail

// Copyable; compares equal to the handles of the same task only.
class AbortHandle {
public:
    explicit AbortHandle(std::shared_ptr<detail::TaskCore> core) : core_(std::move(core)) {}
    // Safe from any thread, any number of times.
    void abort() const { detail::abort_task(core_); }
    friend bool operator==(const AbortHandle&, const AbortHandle&) = default;

private:
    std::shared_ptr<detail::TaskCore> core_;
};

template <class T>
class AbortableTask {
public:
    AbortableTask(std::shared_ptr<detail::TaskCore> core, std::shared_ptr<std::optional<T>> out)
        : core_(std::move(core)), out_(std::move(out)) {}

    AbortHandle abort_handle() const { return AbortHandle(core_); }

    // Waits for the end: the task's value, or how it failed. Any number of joins get the same.
    Task<TaskResult<T>> join() const { return join_impl(core_, out_); }

private:
    // Holds the task's state itself, so the join outlives this object safely.
    static Task<TaskResult<T>> join_impl(std::shared_ptr<detail::TaskCore> core,
                                         std::shared_ptr<std::optional<T>> out) {
        auto failure = co_await detail::join_task(std::move(core));
        if (failure) co_return *failure;
        co_return **out;
    }

    std::shared_ptr<detail::TaskCore> core_;
    std::shared_ptr<std::optional<T>> out_;
};

// Starts `body` at once on a strand of its own.
template <class T>
AbortableTask<T> spawn_abortable(Task<T> body) {
    auto out = std::make_shared<std::optional<T>>();
    auto core = detail::start_task(detail::store_shared(std::move(body), out));
    return AbortableTask<T>(std::move(core), std::move(out));
}

}  // namespace parvel::async
