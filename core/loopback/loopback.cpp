#include "core/loopback/loopback.hpp"

#include "core/loopback/request.hpp"
#include "core/loopback/token.hpp"
#include "core/texts.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <list>

#include <fcntl.h>

// GCC 12 mistakes the awaitable frame's own operator delete for a mismatched one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvel::loopback {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using boost::system::error_code;

struct Loopback::Impl {
    explicit Impl(const asio::any_io_executor& ex) : acceptor(ex) {}
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    std::string token;
};

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// An aborted task stops at the first waiting point after the abort.
asio::awaitable<void> stop_if_aborted() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
}

struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    bool dropped = false;  // closed by the listener: to make room, or because the wait ended
};

// What the serving loop and the connections it serves share. Everything runs on the serving
// task's executor (a strand), so none of it needs a lock.
struct Session {
    Session(const asio::any_io_executor& ex, std::unique_ptr<Loopback::Impl> listener, std::string path,
            PageFn page_fn, const Limits& l)
        : impl(std::move(listener)), expected_path(std::move(path)), page(page_fn), limits(l), answered(ex) {
        answered.expires_at(asio::steady_timer::time_point::max());
    }

    std::unique_ptr<Loopback::Impl> impl;
    std::string expected_path;
    PageFn page;
    Limits limits;
    std::list<std::shared_ptr<Connection>> open;  // oldest first
    std::optional<QueryMap> matched;
    std::exception_ptr failure;
    asio::steady_timer answered;  // fires once the matching answer has gone out
    bool ended = false;

    // No further connections: the serving loop's accept ends and it looks at `matched`/`failure`.
    void stop_accepting() {
        error_code ignored;
        impl->acceptor.close(ignored);
    }
    void wake() { answered.expires_at(asio::steady_timer::time_point::min()); }
    static void drop(Connection& c) {
        c.dropped = true;
        error_code ignored;
        c.socket.close(ignored);
    }
    void forget(const std::shared_ptr<Connection>& c) { open.remove(c); }
    // Every end of the wait: the listener and every connection in hand are closed.
    void end() {
        ended = true;
        stop_accepting();
        for (auto& c : open) drop(*c);
        open.clear();
        answered.cancel();
    }
};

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
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

std::string wrong_token_page() {
    return result_page_html({texts::kLoopbackWrongTokenTitle, texts::kLoopbackWrongTokenMessage, false});
}

// One connection, from its request to its answer, beside the others.
asio::awaitable<void> serve_connection(std::shared_ptr<Session> s, std::shared_ptr<Connection> c) {
    const std::string request = co_await read_request(c->socket, s->limits);
    if (c->dropped || s->matched) co_return;
    const RequestTarget target = request_target(request);
    if (target.path != s->expected_path) {
        co_await answer(c->socket, "404 Not Found", "", s->limits);
        s->forget(c);
        co_return;
    }
    QueryMap query = parse_form_query(target.query.value_or(""));
    const auto an = query.find("an");
    if (an == query.end() || an->second != s->impl->token) {
        co_await answer(c->socket, "400 Bad Request", wrong_token_page(), s->limits);
        s->forget(c);
        co_return;
    }
    // The one return this listener serves: nothing more is accepted, the rest wait for the end.
    const std::string html = result_page_html(s->page(query));
    s->matched = std::move(query);
    s->stop_accepting();
    co_await answer(c->socket, "200 OK", html, s->limits);
    s->forget(c);
    s->wake();
}

// Starts serving a new connection on `ex`, the serving task's own executor, which keeps it in step
// with the rest; at the cap, the connection held longest makes room for it.
void admit(const std::shared_ptr<Session>& s, tcp::socket socket, const asio::any_io_executor& ex) {
    if (s->open.size() >= std::max<std::size_t>(s->limits.connections, 1)) {
        Session::drop(*s->open.front());
        s->open.pop_front();
    }
    auto c = std::make_shared<Connection>(std::move(socket));
    s->open.push_back(c);
    asio::co_spawn(ex, serve_connection(s, std::move(c)), [s](std::exception_ptr e) {
        // Whatever escapes a connection ends the whole wait with it, never silently.
        if (!e || s->failure || s->ended) return;
        s->failure = e;
        s->stop_accepting();
        s->wake();
    });
}

// Closes the listener and every connection in hand on every way out of serve().
struct EndOnExit {
    std::shared_ptr<Session> session;
    ~EndOnExit() { session->end(); }
};

}  // namespace

Loopback::Loopback(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Loopback::Loopback(Loopback&&) noexcept = default;
Loopback& Loopback::operator=(Loopback&&) noexcept = default;
Loopback::~Loopback() = default;

std::uint16_t Loopback::port() const noexcept { return impl_->port; }
const std::string& Loopback::token() const noexcept { return impl_->token; }

LoopbackResult<Loopback> Loopback::bind(const asio::any_io_executor& ex) {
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
    const auto ex = co_await asio::this_coro::executor;
    const auto deadline = std::chrono::steady_clock::now() + limits.overall;
    const EndOnExit guard{std::make_shared<Session>(ex, std::move(loopback.impl_), std::move(expected_path), page,
                                                    limits)};
    const std::shared_ptr<Session>& s = guard.session;
    asio::steady_timer timer(ex);
    timer.expires_at(deadline);
    for (;;) {
        auto waited = co_await (s->impl->acceptor.async_accept(kAwait) || timer.async_wait(kAwait));
        co_await stop_if_aborted();
        if (s->failure) std::rethrow_exception(s->failure);
        if (s->matched) break;
        if (waited.index() == 1) co_return LoopbackError::timeout();
        auto [accept_error, socket] = std::move(std::get<0>(waited));
        if (accept_error) co_return LoopbackError::bind(accept_error.message());
        admit(s, std::move(socket), ex);
    }
    // The browser gets its page before the listener's end closes the connection; the answer has a
    // time limit of its own, and the deadline still holds.
    co_await (s->answered.async_wait(kAwait) || timer.async_wait(kAwait));
    co_await stop_if_aborted();
    if (s->failure) std::rethrow_exception(s->failure);
    co_return std::move(*s->matched);
}

}  // namespace parvel::loopback
