#include "core/loopback/loopback.hpp"

#include "core/loopback/request.hpp"
#include "core/loopback/token.hpp"
#include "core/texts.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>

// GCC 12 mistakes the awaitable frame's own operator delete for a mismatched one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvel::loopback {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using boost::system::error_code;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// An aborted task stops at the first waiting point after the abort.
asio::awaitable<void> stop_if_aborted() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
}

// Reads until the end of the request's headers, the byte limit, the time limit, the end of the
// stream or an error, and gives what arrived; a browser may split a request over several packets.
asio::awaitable<std::string> read_request(tcp::socket& socket, const Limits& limits) {
    std::string buffer(limits.read_bytes, '\0');
    std::size_t received = 0;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(limits.read);
    while (received < buffer.size()) {
        auto outcome = co_await (
            socket.async_read_some(asio::buffer(buffer.data() + received, buffer.size() - received), kAwait) ||
            timer.async_wait(kAwait));
        co_await stop_if_aborted();
        if (outcome.index() == 1) break;  // time is up
        const auto [ec, n] = std::get<0>(outcome);
        // Search only the new bytes and the three before them for the empty line.
        const std::size_t from = received < 3 ? 0 : received - 3;
        received += n;
        if (ec) break;
        if (headers_complete(std::string_view(buffer).substr(from, received - from))) break;
    }
    buffer.resize(received);
    co_return buffer;
}

// Writes one whole answer and closes the connection; a failure on the way is of no interest.
asio::awaitable<void> answer(tcp::socket& socket, std::string_view status, std::string_view body,
                             const Limits& limits) {
    const std::string response = http_response(status, body);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(limits.read);
    co_await (asio::async_write(socket, asio::buffer(response), kAwait) || timer.async_wait(kAwait));
    co_await stop_if_aborted();
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

std::string wrong_token_page() {
    return result_page_html({texts::kLoopbackWrongTokenTitle, texts::kLoopbackWrongTokenMessage, false});
}

}  // namespace

struct Loopback::Impl {
    explicit Impl(const asio::any_io_executor& ex) : acceptor(ex) {}
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    std::string token;
};

Loopback::Loopback(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Loopback::Loopback(Loopback&&) noexcept = default;
Loopback& Loopback::operator=(Loopback&&) noexcept = default;
Loopback::~Loopback() = default;

std::uint16_t Loopback::port() const noexcept { return impl_->port; }
const std::string& Loopback::token() const noexcept { return impl_->token; }

boost::system::result<Loopback, LoopbackError> Loopback::bind(const asio::any_io_executor& ex) {
    auto impl = std::make_unique<Impl>(ex);
    auto& acceptor = impl->acceptor;
    error_code ec;
    // Opened step by step: the all-in-one acceptor constructor would set SO_REUSEADDR.
    acceptor.open(tcp::v4(), ec);
    if (!ec) {
        // The browser we start must not inherit the listener and keep the port open.
        ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
        acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
    }
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return LoopbackError::bind(ec.message());
    const tcp::endpoint local = acceptor.local_endpoint(ec);
    if (ec) return LoopbackError::bind(ec.message());  // the listener closes with `impl`
    impl->port = local.port();
    auto token = make_token();
    if (!token) return token.error();
    impl->token = std::move(*token);
    return Loopback(std::move(impl));
}

asio::awaitable<ServeResult> serve(Loopback loopback, std::string expected_path, PageFn page, Limits limits) {
    // Owned here, so every way out of this frame closes the listener.
    const std::unique_ptr<Loopback::Impl> impl = std::move(loopback.impl_);
    const auto ex = co_await asio::this_coro::executor;
    const auto deadline = std::chrono::steady_clock::now() + limits.overall;
    asio::steady_timer timer(ex);
    for (;;) {
        timer.expires_at(deadline);
        auto waited = co_await (impl->acceptor.async_accept(kAwait) || timer.async_wait(kAwait));
        co_await stop_if_aborted();
        if (waited.index() == 1) co_return LoopbackError::timeout();
        auto [accept_error, socket] = std::move(std::get<0>(waited));
        if (accept_error) co_return LoopbackError::bind(accept_error.message());

        const std::string request = co_await read_request(socket, limits);
        const RequestTarget target = request_target(request);
        if (target.path != expected_path) {
            co_await answer(socket, "404 Not Found", "", limits);
            continue;
        }
        QueryMap query = parse_form_query(target.query.value_or(""));
        const auto an = query.find("an");
        if (an == query.end() || an->second != impl->token) {
            co_await answer(socket, "400 Bad Request", wrong_token_page(), limits);
            continue;
        }
        const std::string html = result_page_html(page(query));
        co_await answer(socket, "200 OK", html, limits);
        co_return query;
    }
}

}  // namespace parvel::loopback
