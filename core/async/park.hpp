#pragma once
// Internal to core/async (included by its .cpp files only): parks a coroutine until another thread
// wakes it or its wait is cancelled. The primitives (locks, task join) keep parked waiters in their
// own lists under their own std::mutex; this file only knows how to suspend and resume.
#include "core/async/runtime.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <type_traits>

namespace parvel::async::detail {

// One parked coroutine, woken exactly once.
class Parked {
public:
    virtual ~Parked() = default;
    // Resumes the coroutine on its own executor, never inline; an error makes its co_await throw.
    virtual void wake(boost::system::error_code ec) = 0;
};

template <class Handler>
class ParkedHandler final : public Parked {
public:
    ParkedHandler(Handler h, boost::asio::cancellation_slot slot)
        : handler_(std::move(h)), slot_(slot) {}

    void wake(boost::system::error_code ec) override {
        auto ex = boost::asio::get_associated_executor(handler_);
        boost::asio::post(ex, [h = std::move(handler_), slot = slot_, ec]() mutable {
            // Cleared on the coroutine's own executor, where cancellation is emitted, and before it
            // resumes and installs the handler of its next wait.
            if (slot.is_connected()) slot.clear();
            std::move(h)(ec);
        });
    }

private:
    Handler handler_;
    boost::asio::cancellation_slot slot_;
};

// Suspends the calling coroutine. Under `m`, `attach(std::shared_ptr<Parked>)` either keeps the
// waiter (returns true; the owner wakes it later, after removing it from its list under `m`) or
// declares the wait already satisfied (returns false). When the coroutine's wait is cancelled,
// `detach(Parked*)` runs under `m` and returns whether it removed the waiter; only then does the
// wait end with operation_aborted. So a waiter is either woken by its owner or cancelled, never both.
template <class Attach, class Detach>
Task<void> park(std::mutex& m, Attach attach, Detach detach) {
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                         void(boost::system::error_code)>(
        [&m, &attach, &detach](auto handler) {
            using Handler = std::decay_t<decltype(handler)>;
            auto slot = boost::asio::get_associated_cancellation_slot(handler);
            auto node = std::make_shared<ParkedHandler<Handler>>(std::move(handler), slot);
            if (slot.is_connected()) {
                slot.assign([node, &m, detach](boost::asio::cancellation_type) mutable {
                    std::unique_lock lk(m);
                    if (detach(node.get())) {
                        lk.unlock();
                        node->wake(boost::asio::error::operation_aborted);
                    }
                });
            }
            std::unique_lock lk(m);
            if (!attach(std::shared_ptr<Parked>(node))) {
                lk.unlock();
                node->wake({});
            }
        },
        boost::asio::use_awaitable);
}

}  // namespace parvel::async::detail
