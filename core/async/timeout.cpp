/*
 * Races an operation against a steady timer on the calling task's executor and reports which
 * finished first. Both start as deferred operations in one parallel group: wait_for_one cancels
 * whichever is still running once the other completes, and the group's await returns only after
 * both have ended.
 */
#include "core/async/timeout.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace parvel::async::detail {

Task<bool> race_deadline(Task<void> op, Duration limit) {
    auto ex = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer timer(ex, limit);
    auto [order, op_error, timer_error] =
        co_await boost::asio::experimental::make_parallel_group(
            boost::asio::co_spawn(ex, std::move(op), boost::asio::deferred),
            timer.async_wait(boost::asio::deferred))
            .async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
    // order lists the operations by completion, and op is operation 0, so order[0] == 0 means op
    // ended before the timer fired.
    if (order[0] == 0) {
        if (op_error) std::rethrow_exception(op_error);
        co_return true;
    }
    // The timer only fails when we ourselves were cancelled: not a timeout.
    if (timer_error) throw boost::system::system_error(timer_error);
    co_return false;
}

}  // namespace parvel::async::detail
