/*
 * Sends one HTTPS request per call over a fresh connection and gives back the reply, either whole
 * or piece by piece. create sets up the TLS context and the limits in Impl, which every request
 * reads. stream checks the URL and the authorization value, then runs the exchange on a new
 * strand. send is stream with callbacks that collect the status and the body. Each exchange
 * resolves, connects, does TLS with host-name checking, writes, reads the head, lets on_head
 * refuse it, then reads the body in 64 KiB pieces. A watchdog timer enforces the total limit, and
 * the stream's own deadline enforces the optional idle limit.
 */
#include "core/api/http_client.hpp"

#include "core/api/name_lookup.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/url/parse.hpp>

#include <openssl/ssl.h>

#include <array>
#include <type_traits>

namespace parvel::api {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

struct HttpClient::Impl {
    // Carries the peer verification, the TLS 1.2 floor and the trust roots set in create. Every
    // request's ssl_stream is built on it.
    net::ssl::context tls{net::ssl::context::tls_client};
    std::chrono::milliseconds timeout{};
    // Left empty, a step waits until the overall timeout.
    std::optional<std::chrono::milliseconds> idle_timeout;
    std::uint64_t body_limit = 0;
};

namespace {


std::string failure(std::string_view kind, std::string_view url) {
    std::string text(kind);
    text += " for url (";
    text += url;
    text += ")";
    return text;
}

// Where a request goes, taken apart once.
struct Target {
    bool tls = true;
    std::string host;         // for the resolver and the certificate check (no brackets)
    bool host_is_name = true; // only names go into SNI
    std::string port;
    std::string host_header;  // host[:port] as written in the URL
    std::string path;         // path and query as written
};

// Refuses URLs that have no host, user info or an IPvFuture host. It also refuses any scheme but
// https; plain http is accepted in test builds only.
boost::system::result<Target, std::string> parse_target(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed || parsed->host_type() == boost::urls::host_type::none || parsed->encoded_host().empty())
        return failure("builder error", url);
    const auto& u = *parsed;
    Target t;
    if (u.scheme_id() == boost::urls::scheme::https) {
        t.tls = true;
#if PARVEL_TEST_BUILD
    } else if (u.scheme_id() == boost::urls::scheme::http) {
        t.tls = false;  // only test builds talk to plain http servers
#endif
    } else {
        return failure("builder error", url);
    }
    if (u.has_userinfo() || u.host_type() == boost::urls::host_type::ipvfuture) return failure("builder error", url);
    t.host = u.host_address();
    t.host_is_name = u.host_type() == boost::urls::host_type::name;
    t.port = u.has_port() ? std::string(u.port()) : std::string(t.tls ? "443" : "80");
    t.host_header = u.encoded_host_and_port();
    t.path = u.encoded_target();
    if (t.path.empty() || t.path.front() != '/') t.path.insert(0, "/");
    return t;
}

// A header value Beast would send as it is: printable ASCII only (no CR/LF smuggling).
bool sendable_header_value(std::string_view v) {
    // Rejects control bytes, DEL and every byte at or above 0x80, e.g. a value ending in \r\n.
    for (unsigned char c : v)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Everything one request owns. The watchdog closes the connection when the time limit passes;
// it holds the state weakly so it never outlives the request.
template <class Stream>
struct Exchange {
    Stream stream;
    net::steady_timer watchdog;
    // Set only by the watchdog. It is checked after every await, so a step that completes after
    // the deadline still fails.
    bool expired = false;

    template <class... StreamArgs>
    Exchange(const net::any_io_executor& ex, StreamArgs&&... args)
        : stream(ex, std::forward<StreamArgs>(args)...), watchdog(ex) {}
};

using StreamResult = boost::system::result<HttpHead, std::string>;

template <class Stream>
net::awaitable<StreamResult> run(Target target, HttpRequest request, HttpClient::Impl& settings,
                                 HttpClient::OnHead on_head, HttpClient::OnPiece on_piece) {
    // kTls is false only for the plain beast::tcp_stream used for http in test builds.
    constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
    auto ex = co_await net::this_coro::executor;  // a strand: the watchdog and the I/O never overlap
    std::shared_ptr<Exchange<Stream>> x;
    if constexpr (kTls) x = std::make_shared<Exchange<Stream>>(ex, settings.tls);
    else x = std::make_shared<Exchange<Stream>>(ex);

    const auto deadline = std::chrono::steady_clock::now() + settings.timeout;
    x->watchdog.expires_at(deadline);
    // The handler holds the exchange weakly: once the request has ended and freed it, a late
    // expiry does nothing. A cancel arrives as an error code and is ignored.
    x->watchdog.async_wait([weak = std::weak_ptr<Exchange<Stream>>(x)](error_code ec) {
        auto live = weak.lock();
        if (ec || !live) return;
        live->expired = true;
        beast::get_lowest_layer(live->stream).close();
    });
    // Runs on every co_return: it stops the watchdog and closes the socket, ignoring the error
    // when the socket is already closed.
    struct Disarm {
        Exchange<Stream>& x;
        ~Disarm() {
            x.watchdog.cancel();
            error_code ignored;
            beast::get_lowest_layer(x.stream).socket().close(ignored);
        }
    } disarm{*x};

    // Every failure before the body is reported as "error sending request", even a failed read of
    // the head.
    const std::string sending = failure("error sending request", request.url);
    const std::string body_error = failure("request or response body error", request.url);
    error_code ec;
    // The lookup shares the request's deadline, so a slow resolver uses up time the later steps
    // would have had.
    auto endpoints = co_await lookup(target.host, target.port, deadline);
    if (!endpoints || x->expired) co_return sending;
    co_await beast::get_lowest_layer(x->stream).async_connect(*endpoints, net::redirect_error(net::use_awaitable, ec));
    if (ec || x->expired) co_return sending;

    // Each step from here must see the server's bytes within the idle limit (the stream's own
    // deadline, set anew before every step).
    auto idle = [&] {
        if (settings.idle_timeout) beast::get_lowest_layer(x->stream).expires_after(*settings.idle_timeout);
    };
    if constexpr (kTls) {
        // SNI is set only for names, since a literal IP address is not allowed in SNI. The
        // certificate is still checked against the host, whether it is a name or an IP.
        if (target.host_is_name && !SSL_set_tlsext_host_name(x->stream.native_handle(), target.host.c_str()))
            co_return sending;
        x->stream.set_verify_mode(net::ssl::verify_peer);
        x->stream.set_verify_callback(net::ssl::host_name_verification(target.host));
        idle();
        co_await x->stream.async_handshake(net::ssl::stream_base::client, net::redirect_error(net::use_awaitable, ec));
        if (ec || x->expired) co_return sending;
    }

    http::request<http::string_body> req{http::string_to_verb(request.method), target.path, 11};
    req.set(http::field::host, target.host_header);
    req.set(http::field::user_agent, HttpClient::kUserAgent);
    req.set(http::field::accept, "*/*");
    if (!request.authorization.empty()) req.set(http::field::authorization, request.authorization);
    if (request.body) {
        req.set(http::field::content_type, "application/json");
        req.body() = std::move(*request.body);
        // Sets Content-Length from the body.
        req.prepare_payload();
    }
    idle();
    co_await http::async_write(x->stream, req, net::redirect_error(net::use_awaitable, ec));
    if (ec || x->expired) co_return sending;

    beast::flat_buffer buffer;
    // buffer_body reads the body into an array the caller provides instead of growing a string.
    http::response_parser<http::buffer_body> parser;
    // A declared length past the limit is refused with the head, before anything is set aside.
    parser.body_limit(settings.body_limit);
    parser.header_limit(64u << 10);
    idle();
    co_await http::async_read_header(x->stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
    // A Content-Length over body_limit makes the head read fail with body_limit, which is reported
    // as a body error rather than a sending error.
    if (ec == http::error::body_limit && !x->expired) co_return body_error;
    if (ec || x->expired) co_return sending;

    HttpHead head;
    head.status = static_cast<std::uint16_t>(parser.get().result_int());
    if (auto length = parser.content_length()) head.content_length = *length;
    if (auto it = parser.get().find(http::field::location); it != parser.get().end()) head.location.assign(it->value().data(), it->value().size());
    // on_head may refuse the reply, for instance its status or its length. Its text then becomes
    // the call's failure and no body is read.
    if (auto refused = on_head(head)) co_return *refused;

    std::array<char, 64 * 1024> piece;
    while (!parser.is_done()) {
        // Each pass points the body at the whole array again. After the read, size holds how much
        // stayed free, so got is what arrived.
        parser.get().body().data = piece.data();
        parser.get().body().size = piece.size();
        // One read at a time, so the idle limit counts from the last bytes that came.
        idle();
        co_await http::async_read_some(x->stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
        // need_buffer only means the array filled up, which is the normal end of a read here.
        if (ec == http::error::need_buffer) ec = {};
        if (ec || x->expired) co_return body_error;
        const std::size_t got = piece.size() - parser.get().body().size;
        // A read may consume only framing, such as a chunk header, and leave nothing to hand over.
        if (got == 0) continue;
        if (auto refused = on_piece(std::string_view(piece.data(), got))) co_return *refused;
    }
    co_return head;
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

// Options, peer verification, the TLS 1.2 floor and the trust roots are set in that order. The
// first failing step skips the rest, and its reason is returned.
boost::system::result<std::shared_ptr<const HttpClient>, std::string> HttpClient::create(const HttpSettings& settings) {
    auto impl = std::make_unique<Impl>();
    impl->timeout = settings.timeout;
    impl->idle_timeout = settings.idle_timeout;
    impl->body_limit = settings.body_limit;
    error_code ec;
    impl->tls.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_compression, ec);
    if (!ec) impl->tls.set_verify_mode(net::ssl::verify_peer, ec);
    if (!ec && SSL_CTX_set_min_proto_version(impl->tls.native_handle(), TLS1_2_VERSION) != 1)
        return std::string("cannot set the TLS version");
    if (!ec) {
        if (settings.ca_file) impl->tls.load_verify_file(settings.ca_file->string(), ec);
        else impl->tls.set_default_verify_paths(ec);
    }
    if (ec) return ec.message();
    return std::shared_ptr<const HttpClient>(new HttpClient(std::move(impl)));
}

net::awaitable<boost::system::result<HttpHead, std::string>> HttpClient::stream(HttpRequest request, OnHead on_head,
                                                                                OnPiece on_piece) const {
    auto target = parse_target(request.url);
    if (!target) co_return target.error();
    // Checked before any connection is made, so a value with CR or LF fails as a builder error and
    // nothing is sent.
    if (!sendable_header_value(request.authorization)) co_return std::string("builder error");

    // Each call gets its own strand, so concurrent requests do not wait on one another.
    auto strand = net::make_strand(co_await net::this_coro::executor);
#if PARVEL_TEST_BUILD
    if (!target->tls)
        co_return co_await net::co_spawn(strand,
                                         run<beast::tcp_stream>(std::move(*target), std::move(request), *impl_,
                                                                std::move(on_head), std::move(on_piece)),
                                         net::use_awaitable);
#endif
    // The spawned coroutine takes the target, the request and the callbacks by value but refers to
    // impl_, so the client must outlive the call.
    co_return co_await net::co_spawn(strand,
                                     run<beast::ssl_stream<beast::tcp_stream>>(std::move(*target), std::move(request),
                                                                               *impl_, std::move(on_head),
                                                                               std::move(on_piece)),
                                     net::use_awaitable);
}

net::awaitable<boost::system::result<HttpReply, std::string>> HttpClient::send(HttpRequest request) const {
    // Both callbacks capture the same shared_ptr, so they fill one reply.
    auto reply = std::make_shared<HttpReply>();
    OnHead on_head = [reply](const HttpHead& head) -> std::optional<std::string> {
        reply->status = head.status;
        return std::nullopt;
    };
    OnPiece on_piece = [reply](std::string_view piece) -> std::optional<std::string> {
        reply->body.append(piece);
        return std::nullopt;
    };
    auto head = co_await stream(std::move(request), std::move(on_head), std::move(on_piece));
    // On failure, a partly filled body is dropped.
    if (!head) co_return head.error();
    co_return std::move(*reply);
}

}  // namespace parvel::api
