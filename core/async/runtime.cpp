#include "core/async/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <future>
#include <thread>

namespace parvel::async {
namespace {

boost::asio::thread_pool& pool() {
    static boost::asio::thread_pool p(std::max(1u, std::thread::hardware_concurrency()));
    return p;
}

boost::asio::thread_pool& single_thread() {
    static boost::asio::thread_pool t(1);
    return t;
}

}  // namespace

Executor io_thread() { return single_thread().get_executor(); }

Executor new_strand() { return boost::asio::make_strand(pool().get_executor()); }

void spawn(Task<void> task, std::function<void(std::exception_ptr)> on_throw) {
    boost::asio::co_spawn(new_strand(), std::move(task),
                          [on_throw = std::move(on_throw)](std::exception_ptr e) {
                              if (e) on_throw(e);
                          });
}

std::string describe_failure(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return std::string("task failed: ") + ex.what();
    } catch (...) {
        return "task failed with an unknown exception";
    }
}

Task<void> sleep_for(Duration d) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

void stop_runtime() {
    pool().stop();
    pool().join();
    single_thread().stop();
    single_thread().join();
}

namespace detail {

void run_and_wait(Task<void> task) {
    std::promise<void> done;
    auto ended = done.get_future();
    boost::asio::co_spawn(new_strand(), std::move(task), [&done](std::exception_ptr e) {
        if (e) done.set_exception(e);
        else done.set_value();
    });
    ended.get();
}

}  // namespace detail
}  // namespace parvel::async
