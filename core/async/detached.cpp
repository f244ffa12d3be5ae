#include "core/async/detached.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <thread>

namespace parvel::async::detail {
namespace {

// Shared by the waiting task and the thread, which may outlive it.
struct Detached {
    explicit Detached(const Executor& ex) : wake(ex) {}
    boost::asio::steady_timer wake;
    std::mutex mutex;
    bool done = false;
};

}  // namespace

Task<bool> run_detached_void(std::function<void()> work, Deadline deadline) {
    const auto ex = co_await boost::asio::this_coro::executor;  // the task's strand
    auto state = std::make_shared<Detached>(ex);
    state->wake.expires_at(deadline);
    std::thread([state, ex, work = std::move(work)]() mutable {
        try {
            work();
        } catch (...) {
            // The result stays empty: the task sees no value.
        }
        {
            std::lock_guard lk(state->mutex);
            state->done = true;
        }
        // Everything this thread held goes with the wake-up, so nothing is released here later.
        auto wake = [state = std::move(state)] { state->wake.cancel(); };
        boost::asio::post(std::move(ex), std::move(wake));
    }).detach();

    bool done;
    {
        std::lock_guard lk(state->mutex);
        done = state->done;
    }
    // The wake-up is posted to this strand, so it cannot slip in between the check and the wait.
    boost::system::error_code ec;
    if (!done) co_await state->wake.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    std::lock_guard lk(state->mutex);
    co_return state->done;
}

}  // namespace parvel::async::detail
