/*
 * Resolves a request's host to TCP endpoints. A literal address is parsed at once. A name goes to
 * getaddrinfo on a detached worker, which is awaited only until the deadline. A failure, a timeout
 * and an empty result all end as nullopt.
 */
#include "core/api/name_lookup.hpp"

#include "core/async/detached.hpp"

#include <charconv>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

namespace parvel::api {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Endpoints = std::vector<tcp::endpoint>;

namespace {

Endpoints resolve_blocking(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is already decimal text, so getaddrinfo does not look it up as a service name.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    Endpoints found;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return found;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        // Families other than IPv4 and IPv6 are skipped. An address longer than sockaddr_in6 is
        // skipped too, because the memcpy writes into storage that size.
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_in6)) continue;
        tcp::endpoint e;
        std::memcpy(e.data(), a->ai_addr, a->ai_addrlen);
        found.push_back(e);
    }
    freeaddrinfo(list);
    return found;
}

}  // namespace

net::awaitable<std::optional<Endpoints>> lookup(std::string host, std::string port,
                                                std::chrono::steady_clock::time_point deadline) {
    boost::system::error_code ec;
    const auto literal = net::ip::make_address(host, ec);
    if (!ec) {
        unsigned short number = 0;
        const auto [end, err] = std::from_chars(port.data(), port.data() + port.size(), number);
        // A port such as "80x" or "70000" fails here: from_chars must consume every character, and
        // the number must fit an unsigned short.
        if (err != std::errc() || end != port.data() + port.size()) co_return std::nullopt;
        co_return Endpoints{tcp::endpoint(literal, number)};
    }
    // getaddrinfo cannot be cancelled: it is simply not waited for past the deadline.
    std::function<Endpoints()> work = [host = std::move(host), port = std::move(port)] {
        return resolve_blocking(host, port);
    };
    auto found = co_await async::run_detached(std::move(work), deadline);
    if (!found || found->empty()) co_return std::nullopt;
    co_return std::move(*found);
}

}  // namespace parvel::api
