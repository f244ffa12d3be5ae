#pragma once
// Runs one coroutine to its end on a small thread pool of its own and gives its result.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

namespace parvel::test {

template <class T>
T await(boost::asio::awaitable<T> task) {
    boost::asio::thread_pool pool(2);
    auto result = boost::asio::co_spawn(pool, std::move(task), boost::asio::use_future);
    return result.get();
}

}  // namespace parvel::test
