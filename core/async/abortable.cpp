/*
 * Runs a task's coroutine on its own strand and keeps a shared TaskCore through which other
 * threads can abort or join it. start_task spawns the body with the core's cancellation slot and a
 * Completion that runs finish. abort_task marks the core and posts a terminal cancellation to the
 * strand. join_task parks until finish has set the state to Ended, then reads the recorded
 * failure. Under the core's mutex the state only moves from Running to AbortRequested to Ended, or
 * from Running straight to Ended.
 */
#include "core/async/abortable.hpp"

#include "core/async/completion.hpp"
#include "core/async/park.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

namespace parvel::async {

void throw_exception_from_error(const TaskFailure& f, const boost::source_location& loc) {
    // An Aborted failure carries no text, so a fixed message is used for it.
    boost::throw_exception(
        std::runtime_error(f.kind == TaskFailure::Kind::Aborted ? "task aborted" : f.what), loc);
}

namespace detail {

struct TaskCore {
    enum class State { Running, AbortRequested, Ended };

    Executor strand;
    boost::asio::cancellation_signal signal;  // touched on `strand` only

    std::mutex mutex;  // guards everything below
    State state = State::Running;
    std::atomic<bool> ended_on_strand{false};  // set at the end, which a lost task may reach off `strand`
    std::optional<TaskFailure> failure;
    std::vector<std::shared_ptr<Parked>> joiners;
};

namespace {

// Runs on the task's strand, in the last step of its frame.
void finish(TaskCore& core, std::exception_ptr e) {
    // This is set before the lock is taken, so an abort post that runs afterwards skips emitting
    // into a frame that is gone.
    core.ended_on_strand = true;
    std::vector<std::shared_ptr<Parked>> joiners;
    {
        std::lock_guard lk(core.mutex);
        // An abort request wins over both the body's value and anything it threw, so joiners see
        // Aborted even when the body finished normally after the request.
        if (core.state == TaskCore::State::AbortRequested) {
            core.failure = TaskFailure{TaskFailure::Kind::Aborted, {}};
        } else if (e) {
            core.failure = TaskFailure{TaskFailure::Kind::Threw, describe_failure(e)};
        }
        core.state = TaskCore::State::Ended;
        // Joiners are taken out under the lock and woken after it is released. The state is
        // already Ended, so a later join returns at once instead of adding itself.
        joiners.swap(core.joiners);
    }
    for (auto& j : joiners) j->wake({});
}

}  // namespace

std::shared_ptr<TaskCore> start_task(Task<void> body) {
    auto core = std::make_shared<TaskCore>();
    core->strand = new_strand();
    // The lambda owns a shared_ptr to the core, which keeps the core alive until the completion
    // has run.
    auto on_end = [core](std::exception_ptr e) { finish(*core, e); };
    boost::asio::co_spawn(core->strand, std::move(body),
                          boost::asio::bind_cancellation_slot(core->signal.slot(), Completion(std::move(on_end))));
    return core;
}

void abort_task(const std::shared_ptr<TaskCore>& core) {
    {
        std::lock_guard lk(core->mutex);
        // A second abort, or one after the end, returns here without changing the state or posting
        // anything.
        if (core->state != TaskCore::State::Running) return;
        core->state = TaskCore::State::AbortRequested;
    }
    // Emitted on the task's own strand, where its frame runs, and only while the frame exists.
    boost::asio::post(core->strand, [core] {
        if (!core->ended_on_strand) core->signal.emit(boost::asio::cancellation_type::terminal);
    });
}

Task<std::optional<TaskFailure>> join_task(std::shared_ptr<TaskCore> core) {
    auto attach = [&core](std::shared_ptr<Parked> p) {
        // This runs under core->mutex, which park holds, so finish cannot slip in between this
        // check and the push.
        if (core->state == TaskCore::State::Ended) return false;
        core->joiners.push_back(std::move(p));
        return true;
    };
    auto detach = [c = core.get()](Parked* p) {
        auto& js = c->joiners;
        auto it = std::find_if(js.begin(), js.end(), [p](const auto& j) { return j.get() == p; });
        // Not finding the waiter means finish has already swapped it out and will wake it, so the
        // cancellation must not wake it as well.
        if (it == js.end()) return false;
        js.erase(it);
        return true;
    };
    co_await park(core->mutex, attach, detach);
    // failure is read under the lock; finish wrote it in the same locked step that set the state
    // to Ended.
    std::lock_guard lk(core->mutex);
    co_return core->failure;
}

}  // namespace detail
}  // namespace parvel::async
