/*
 * Suspends a coroutine until an outside callback fires. It then resumes the coroutine by posting
 * the handler to the handler's associated executor, rather than running it on the calling thread.
 */
#include "core/async/handoff.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace parvel::async::detail {

Task<void> await_wake(std::function<void(std::function<void()>)> begin) {
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        [&begin](auto handler) {
            auto ex = boost::asio::get_associated_executor(handler);
            // std::function wants a copyable callable; the coroutine's handler is move-only.
            auto held = std::make_shared<decltype(handler)>(std::move(handler));
            // wake captures only the executor and a shared pointer, so it stays callable from any
            // thread after this lambda has returned.
            begin([ex, held] { boost::asio::post(ex, [held] { std::move(*held)(); }); });
        },
        boost::asio::use_awaitable);
}

}  // namespace parvel::async::detail
