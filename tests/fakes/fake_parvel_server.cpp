#include "tests/fakes/fake_parvel_server.hpp"

#include "tests/fakes/test_certificates.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <map>
#include <mutex>
#include <thread>

namespace parvel::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

FakeReply ok_reply(std::string_view data_key, const boost::json::value& payload) {
    boost::json::object o;
    o["ok"] = true;
    o[data_key] = payload;
    return {.status = 200, .body = boost::json::serialize(o)};
}

FakeReply error_reply(std::string_view message, std::uint16_t status) {
    boost::json::object o;
    o["ok"] = false;
    o["error"] = message;
    return {.status = status, .body = boost::json::serialize(o)};
}

// A linear scan that returns the first match; later headers with the same name are never seen.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (beast::iequals(n, name)) return v;
    return std::nullopt;
}

// With no '?', find gives npos and substr keeps the whole target; "/a?b=1" gives "/a".
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

struct FakeParvelServer::Impl {
    net::io_context io;
    net::ssl::context tls{net::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::vector<RecordedRequest> recorded;

    // The request is recorded even when no route matches. The handler is copied out under the lock
    // and called after it is released, so a handler may call on() or requests() without
    // deadlocking on the non-recursive mutex.
    FakeReply answer(const RecordedRequest& r) {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            recorded.push_back(r);
            auto it = routes.find({r.method, r.path()});
            if (it != routes.end()) handler = it->second;
        }
        if (!handler) return error_reply("no reply scripted for " + r.method + " " + r.path(), 404);
        return handler(r);
    }

    // The stream owns the socket and lives in the coroutine frame, so every co_return closes the
    // connection.
    net::awaitable<void> serve(tcp::socket socket) {
        net::ssl::stream<tcp::socket> stream(std::move(socket), tls);
        error_code ec;
        // A failed handshake, such as a client refusing the certificate, just ends this
        // connection.
        co_await stream.async_handshake(net::ssl::stream_base::server, net::redirect_error(net::use_awaitable, ec));
        if (ec) co_return;
        // The buffer is kept across requests so bytes of a next request read along with the
        // current one are not lost.
        beast::flat_buffer buffer;
        for (;;) {
            // A parser reads one message, so each request gets a new one. Lifting the body limit
            // lets large uploads through.
            http::request_parser<http::string_body> parser;
            parser.body_limit(boost::none);
            co_await http::async_read(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
            if (ec) co_return;
            const auto& req = parser.get();
            RecordedRequest r;
            r.method = std::string(req.method_string());
            r.target = std::string(req.target());
            for (const auto& field : req) r.headers.emplace_back(field.name_string(), field.value());
            r.body = req.body();
            const bool keep_alive = req.keep_alive();

            FakeReply reply = answer(r);
            if (reply.delay.count() > 0) {
                net::steady_timer timer(stream.get_executor(), reply.delay);
                co_await timer.async_wait(net::redirect_error(net::use_awaitable, ec));
            }
            // Returning here drops the connection with no response and no TLS close_notify.
            if (reply.cut == FakeReply::Cut::BeforeReply) co_return;

            // The head goes out verbatim and then the body. With endless, the body repeats until a
            // write fails, which happens once the client leaves.
            if (reply.raw_head) {
                co_await net::async_write(stream, net::buffer(*reply.raw_head), net::redirect_error(net::use_awaitable, ec));
                do {
                    if (!ec && !reply.body.empty())
                        co_await net::async_write(stream, net::buffer(reply.body), net::redirect_error(net::use_awaitable, ec));
                } while (reply.endless && !ec);
                if (!ec) co_await stream.async_shutdown(net::redirect_error(net::use_awaitable, ec));
                co_return;
            }
            // The head is minimal: status, reason "X" and Content-Length only, so scripted headers
            // are not sent. A 150 KiB body goes out as 64+64+22 KiB pieces with a pause before
            // each. The connection ends afterwards, whatever keep-alive says.
            if (reply.trickle.count() > 0) {
                const std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Length: " +
                                         std::to_string(reply.body.size()) + "\r\n\r\n";
                co_await net::async_write(stream, net::buffer(head), net::redirect_error(net::use_awaitable, ec));
                for (std::size_t at = 0; !ec && at < reply.body.size(); at += 64 * 1024) {
                    net::steady_timer pause(stream.get_executor(), reply.trickle);
                    co_await pause.async_wait(net::redirect_error(net::use_awaitable, ec));
                    const auto piece = std::string_view(reply.body).substr(at, 64 * 1024);
                    co_await net::async_write(stream, net::buffer(piece), net::redirect_error(net::use_awaitable, ec));
                }
                co_return;
            }
            // The head claims 16 bytes more than the whole body, and only half the body follows. A
            // 100-byte body declares 116 and sends 50, so the client sees a short body in both
            // modes.
            if (reply.cut == FakeReply::Cut::InBody || reply.cut == FakeReply::Cut::StallInBody) {
                std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: application/json\r\n"
                                   "Content-Length: " + std::to_string(reply.body.size() + 16) + "\r\n\r\n" +
                                   reply.body.substr(0, reply.body.size() / 2);
                co_await net::async_write(stream, net::buffer(head), net::redirect_error(net::use_awaitable, ec));
                if (reply.cut == FakeReply::Cut::StallInBody && !ec) {
                    char ignored[256];  // the connection stays open until the client closes it
                    while (!ec) co_await stream.async_read_some(net::buffer(ignored), net::redirect_error(net::use_awaitable, ec));
                }
                co_return;
            }
            // The 11 means HTTP/1.1. Scripted headers are set after Content-Type, so a scripted
            // Content-Type replaces it, and prepare_payload then sets Content-Length from the
            // body.
            http::response<http::string_body> res{static_cast<http::status>(reply.status), 11};
            res.set(http::field::content_type, "application/json");
            for (const auto& [name, value] : reply.headers) res.set(name, value);
            res.body() = std::move(reply.body);
            res.keep_alive(keep_alive);
            res.prepare_payload();
            co_await http::async_write(stream, res, net::redirect_error(net::use_awaitable, ec));
            // The connection also closes when the client did not ask to keep it alive.
            if (ec || !keep_alive) co_return;
        }
    }

    // Each connection runs detached on the same io thread, so a stalled one does not block others.
    // An accept error ends the loop, and no further connections are taken.
    net::awaitable<void> accept_loop() {
        for (;;) {
            error_code ec;
            tcp::socket socket = co_await acceptor.async_accept(net::redirect_error(net::use_awaitable, ec));
            if (ec) co_return;
            net::co_spawn(io, serve(std::move(socket)), net::detached);
        }
    }
};

FakeParvelServer::FakeParvelServer(ServerCertificate certificate) : impl_(std::make_unique<Impl>()) {
    const auto& certs = test_certificates();
    // Any value other than Trusted or WrongHost falls back to the untrusted pair.
    const CertificatePair& pair = certificate == ServerCertificate::Trusted     ? certs.server
                                  : certificate == ServerCertificate::WrongHost ? certs.wrong_host
                                                                                : certs.untrusted;
    impl_->tls.use_certificate_chain_file(pair.cert.string());
    impl_->tls.use_private_key_file(pair.key.string(), net::ssl::context::pem);

    // Port 0 lets the system pick a free port. The acceptor listens before the thread starts, so
    // port() is valid at once and early clients wait in the backlog.
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    net::co_spawn(impl_->io, impl_->accept_loop(), net::detached);
    // The lambda uses this, so impl_ must outlive the thread; the destructor joins it first.
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

FakeParvelServer::~FakeParvelServer() {
    // stop makes run() return, leaving pending coroutines unfinished, and the join keeps Impl
    // alive until the thread is done with it.
    impl_->io.stop();
    impl_->thread.join();
}

std::filesystem::path FakeParvelServer::ca_file() { return test_certificates().ca_file; }

std::uint16_t FakeParvelServer::port() const { return impl_->port; }

std::string FakeParvelServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port()); }

void FakeParvelServer::on(std::string method, std::string path, FakeReply reply) {
    // The reply is copied into the lambda, and every matching request gets its own copy of it.
    on(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

void FakeParvelServer::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // operator[] replaces any earlier handler for the same method and path.
    impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

std::vector<RecordedRequest> FakeParvelServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    // A copy is returned, so the caller can read it without the lock while the server goes on
    // recording.
    return impl_->recorded;
}

void FakeParvelServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

}  // namespace parvel::test
