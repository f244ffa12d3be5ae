#include "core/api/http_client.hpp"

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
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/url/parse.hpp>

#include <openssl/ssl.h>

#include <type_traits>

namespace parvel::api {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

struct HttpClient::Impl {
    net::ssl::context tls{net::ssl::context::tls_client};
    std::chrono::milliseconds timeout{};
};

namespace {

using SendResult = boost::system::result<HttpReply, std::string>;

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

boost::system::result<Target, std::string> parse_target(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed || parsed->host_type() == boost::urls::host_type::none || parsed->encoded_host().empty())
        return failure("builder error", url);
    const auto& u = *parsed;
    Target t;
    if (u.scheme_id() == boost::urls::scheme::https) {
        t.tls = true;
#ifdef PARVEL_TEST_BUILD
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
    for (unsigned char c : v)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Everything one request owns. The watchdog closes the connection when the time limit passes;
// it holds the state weakly so it never outlives the request.
template <class Stream>
struct Exchange {
    tcp::resolver resolver;
    Stream stream;
    net::steady_timer watchdog;
    bool expired = false;

    template <class... StreamArgs>
    Exchange(const net::any_io_executor& ex, StreamArgs&&... args)
        : resolver(ex), stream(ex, std::forward<StreamArgs>(args)...), watchdog(ex) {}
};

template <class Stream>
net::awaitable<SendResult> run(Target target, HttpRequest request, std::chrono::milliseconds timeout,
                               net::ssl::context* tls) {
    constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
    auto ex = co_await net::this_coro::executor;  // a strand: the watchdog and the I/O never overlap
    std::shared_ptr<Exchange<Stream>> x;
    if constexpr (kTls) x = std::make_shared<Exchange<Stream>>(ex, *tls);
    else x = std::make_shared<Exchange<Stream>>(ex);

    x->watchdog.expires_after(timeout);
    x->watchdog.async_wait([weak = std::weak_ptr<Exchange<Stream>>(x)](error_code ec) {
        auto live = weak.lock();
        if (ec || !live) return;
        live->expired = true;
        live->resolver.cancel();
        beast::get_lowest_layer(live->stream).close();
    });
    struct Disarm {
        Exchange<Stream>& x;
        ~Disarm() {
            x.watchdog.cancel();
            error_code ignored;
            beast::get_lowest_layer(x.stream).socket().close(ignored);
        }
    } disarm{*x};

    const std::string sending = failure("error sending request", request.url);
    error_code ec;
    auto endpoints = co_await x->resolver.async_resolve(target.host, target.port, net::redirect_error(net::use_awaitable, ec));
    if (ec || x->expired) co_return sending;
    co_await beast::get_lowest_layer(x->stream).async_connect(endpoints, net::redirect_error(net::use_awaitable, ec));
    if (ec || x->expired) co_return sending;

    if constexpr (kTls) {
        if (target.host_is_name && !SSL_set_tlsext_host_name(x->stream.native_handle(), target.host.c_str()))
            co_return sending;
        x->stream.set_verify_mode(net::ssl::verify_peer);
        x->stream.set_verify_callback(net::ssl::host_name_verification(target.host));
        co_await x->stream.async_handshake(net::ssl::stream_base::client, net::redirect_error(net::use_awaitable, ec));
        if (ec || x->expired) co_return sending;
    }

    http::request<http::string_body> req{http::string_to_verb(request.method), target.path, 11};
    req.set(http::field::host, target.host_header);
    req.set(http::field::user_agent, HttpClient::kUserAgent);
    req.set(http::field::accept, "*/*");
    req.set(http::field::authorization, request.authorization);
    if (request.body) {
        req.set(http::field::content_type, "application/json");
        req.body() = std::move(*request.body);
        req.prepare_payload();
    }
    co_await http::async_write(x->stream, req, net::redirect_error(net::use_awaitable, ec));
    if (ec || x->expired) co_return sending;

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);  // the body is read whole, however long
    parser.header_limit(1u << 20);
    co_await http::async_read_header(x->stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
    if (ec || x->expired) co_return sending;
    co_await http::async_read(x->stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
    if (ec || x->expired) co_return failure("request or response body error", request.url);

    HttpReply reply;
    reply.status = static_cast<std::uint16_t>(parser.get().result_int());
    reply.body = std::move(parser.get().body());
    co_return reply;
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

boost::system::result<std::shared_ptr<const HttpClient>, std::string> HttpClient::create(const HttpSettings& settings) {
    auto impl = std::make_unique<Impl>();
    impl->timeout = settings.timeout;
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

net::awaitable<SendResult> HttpClient::send(HttpRequest request) const {
    auto target = parse_target(request.url);
    if (!target) co_return target.error();
    if (!sendable_header_value(request.authorization)) co_return std::string("builder error");

    auto strand = net::make_strand(co_await net::this_coro::executor);
    net::ssl::context* tls = &impl_->tls;
    const auto timeout = impl_->timeout;
    if (target->tls)
        co_return co_await net::co_spawn(
            strand, run<beast::ssl_stream<beast::tcp_stream>>(std::move(*target), std::move(request), timeout, tls),
            net::use_awaitable);
    co_return co_await net::co_spawn(
        strand, run<beast::tcp_stream>(std::move(*target), std::move(request), timeout, tls), net::use_awaitable);
}

}  // namespace parvel::api
