#pragma once
// Runs coroutines from a plain test body on a small thread pool and waits for their results.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

namespace parvel::testing {

class TestRuntime {
public:
    explicit TestRuntime(std::size_t threads = 2) : pool_(threads) {}
    ~TestRuntime() {
        pool_.stop();
        pool_.join();
    }

    boost::asio::any_io_executor executor() { return pool_.get_executor(); }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return boost::asio::co_spawn(pool_, std::move(work), boost::asio::use_future).get();
    }

private:
    boost::asio::thread_pool pool_;
};

}  // namespace parvel::testing
