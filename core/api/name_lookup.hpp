#pragma once
// The name lookup of a request, bounded by the request's deadline. Internal to core/api (Asio in
// the header: included by .cpp files only).
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace parvel::api {

// The addresses of `host` (a name or a literal address) at `port` (decimal). getaddrinfo cannot be
// cancelled, so it runs on a thread of its own and is simply not waited for past `deadline`; a
// literal address is taken as it is. Empty when nothing was found in time.
boost::asio::awaitable<std::optional<std::vector<boost::asio::ip::tcp::endpoint>>> lookup(
    std::string host, std::string port, std::chrono::steady_clock::time_point deadline);

}  // namespace parvel::api
