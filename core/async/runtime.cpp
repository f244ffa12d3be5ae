#include "core/async/runtime.hpp"

#include "core/async/completion.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace parvel::async {
namespace {

std::atomic<bool> stopping{false};

// Asio's thread_pool ends the process when a handler throws; these workers go on instead, and the
// task the handler belonged to learns of it through its completion (see completion.hpp).
class Pool {
public:
    explicit Pool(unsigned n) {
        // Workers use OpenSSL: set up before the pool, its clean-up at exit runs after the pool has
        // stopped (exit runs them in reverse order), so no worker outlives it.
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
    }
    ~Pool() { stop(); }

    boost::asio::io_context::executor_type executor() { return io_.get_executor(); }

    void stop() {
        stopping = true;
        io_.stop();
        for (auto& w : workers_)
            if (w.joinable()) w.join();
    }

private:
    void work() {
        for (;;) {
            try {
                io_.run();
                return;
            } catch (...) {
                // The handler and the task frames it held are gone; run() may be entered again.
            }
        }
    }

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_{io_.get_executor()};
    std::vector<std::thread> workers_;
};

Pool& pool() {
    static Pool p(std::max(1u, std::thread::hardware_concurrency()));
    return p;
}

Pool& single_thread() {
    static Pool t(1);
    return t;
}

}  // namespace

namespace detail {

bool runtime_stopping() { return stopping.load(); }

}  // namespace detail

Executor io_thread() { return single_thread().executor(); }

Executor new_strand() { return boost::asio::make_strand(pool().executor()); }

void spawn(Task<void> task, std::function<void(std::exception_ptr)> on_throw) {
    auto on_end = [on_throw = std::move(on_throw)](std::exception_ptr e) {
        if (e) on_throw(e);
    };
    boost::asio::co_spawn(new_strand(), std::move(task), detail::Completion(std::move(on_end)));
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
    single_thread().stop();
}

namespace detail {

void run_and_wait(Task<void> task) {
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    auto on_end = [done](std::exception_ptr e) {
        if (e) done->set_exception(e);
        else done->set_value();
    };
    boost::asio::co_spawn(new_strand(), std::move(task), Completion(std::move(on_end)));
    ended.get();
}

}  // namespace detail
}  // namespace parvel::async
