#include "core/obs/client.hpp"

#include "core/json/parse.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>

#include <openssl/evp.h>

#include <atomic>
#include <deque>
#include <unordered_map>

namespace parvel::obs {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

constexpr std::int64_t kRpcVersion = 1;
constexpr std::int64_t kOpHello = 0, kOpIdentify = 1, kOpIdentified = 2, kOpRequest = 6, kOpRequestResponse = 7,
                         kOpRequestBatch = 8, kOpRequestBatchResponse = 9;

// The largest message read from OBS. Its biggest answers to the program (a scene's item list, a batch
// of input settings) stay far below; a longer message is refused as soon as its size is announced.
constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

std::string base64_sha256(std::string_view input) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    EVP_Digest(input.data(), input.size(), digest, &digest_len, EVP_sha256(), nullptr);
    std::string out(4 * ((digest_len + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(digest_len));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

const boost::json::string* string_at(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v ? v->if_string() : nullptr;
}

std::optional<std::int64_t> integer_at(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (v == nullptr) return std::nullopt;
    if (const auto* i = v->if_int64()) return *i;
    if (const auto* u = v->if_uint64(); u && *u <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(*u);
    return std::nullopt;
}

// An opcode message {"op": N, "d": {...}}, or none.
struct Message {
    std::int64_t op;
    boost::json::object d;
};
std::optional<Message> decode_message(std::string_view text) {
    error_code ec;
    boost::json::parse_options options;
    options.max_depth = json::kMaxDepth;
    auto v = boost::json::parse(text, ec, {}, options);
    if (ec || !v.is_object()) return std::nullopt;
    auto& o = v.get_object();
    const auto op = integer_at(o, "op");
    auto* d = o.if_contains("d");
    if (!op || d == nullptr || !d->is_object()) return std::nullopt;
    return Message{*op, std::move(d->get_object())};
}

// The "op" of a message that could not be decoded whole (too deep, say), found by a shallow scan of
// its outermost object; none when the text does not show one.
std::optional<std::int64_t> outer_op(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') --depth;
        if (c != '"') continue;
        const std::size_t start = i + 1;
        for (i = start; i < text.size() && text[i] != '"'; ++i)
            if (text[i] == '\\') ++i;
        if (i >= text.size()) return std::nullopt;
        if (depth != 1 || text.substr(start, i - start) != "op") continue;
        auto j = text.find_first_not_of(kSpace, i + 1);
        if (j == std::string_view::npos || text[j] != ':') continue;
        j = text.find_first_not_of(kSpace, j + 1);
        if (j == std::string_view::npos) return std::nullopt;
        std::int64_t op = 0;
        std::size_t k = j;
        for (; k < text.size() && k - j < 9 && text[k] >= '0' && text[k] <= '9'; ++k) op = op * 10 + (text[k] - '0');
        if (k == j) return std::nullopt;
        return op;
    }
    return std::nullopt;
}

// None when the message holds a number that is not finite: Boost's writer would put Infinity or NaN
// into the text, which OBS cannot read and answers by closing the connection.
std::optional<std::string> encode_message(std::int64_t op, boost::json::object d) {
    boost::json::value message(boost::json::object_kind);
    auto& o = message.get_object();
    o.reserve(2);
    o.emplace("op", op);
    o.emplace("d", std::move(d));
    if (!json::all_finite(message)) return std::nullopt;
    return boost::json::serialize(message);
}

// A one-shot wait on the strand: finish() wakes the waiter, or its deadline does. A value that came
// after the deadline (the strand was busy reading a long message) is late all the same.
template <class T>
struct Waiter {
    Waiter(const asio::any_io_executor& ex, std::chrono::milliseconds limit)
        : timer(ex), deadline(Clock::now() + limit) {
        timer.expires_at(deadline);
    }
    asio::steady_timer timer;
    Clock::time_point deadline;
    std::optional<T> value;
    bool late = false;
    void finish(T v) {
        if (value) return;
        late = Clock::now() > deadline;
        value = std::move(v);
        timer.cancel();
    }
    bool in_time() const { return value && !late; }
};

// The host and port must make exactly the authority of a ws:// URI, nothing spilling into a path.
bool forms_websocket_address(const std::string& host, const std::string& authority) {
    if (host.empty()) return false;
    const std::string text = "ws://" + authority;
    const auto uri = boost::urls::parse_uri(text);
    return uri && uri->encoded_authority() == authority && uri->encoded_host() == host && uri->encoded_path().empty();
}

}  // namespace

std::string obs_auth_string(std::string_view password, std::string_view salt, std::string_view challenge) {
    const std::string secret = base64_sha256(std::string(password) + std::string(salt));
    return base64_sha256(secret + std::string(challenge));
}

struct ObsClient::Impl : std::enable_shared_from_this<ObsClient::Impl> {
    using OpenResult = boost::system::result<void, ClientFailure>;

    Impl(const asio::any_io_executor& ex, ClientLimits limits)
        : strand(asio::make_strand(ex)), resolver(strand), ws(strand), limits(limits) {
        ws.read_message_max(kMaxMessageBytes);
    }

    asio::any_io_executor strand;
    asio::ip::tcp::resolver resolver;
    websocket::stream<asio::ip::tcp::socket> ws;
    beast::flat_buffer buffer;
    ClientLimits limits;

    std::atomic<bool> open{false};
    bool ended = false;
    std::uint64_t next_id = 0;
    // The raw answer ("d") of a request or a batch, or why none came.
    using Answer = boost::system::result<boost::json::object, ClientFailure>;
    std::unordered_map<std::string, Waiter<Answer>*> pending;
    std::deque<std::string> outbox;
    bool writing = false;

    // Ends the connection and fails every awaited request with `failure`.
    void end(const ClientFailure& failure) {
        open = false;
        if (!ended) {
            ended = true;
            resolver.cancel();
            error_code ignored;
            ws.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            ws.next_layer().close(ignored);
        }
        auto waiting = std::move(pending);
        pending.clear();
        for (auto& [id, waiter] : waiting) waiter->finish(failure);
        // A write in flight still reads the front message; the write chain drops the rest when it ends.
        if (!writing) outbox.clear();
    }

    // --- opening -------------------------------------------------------------------------------

    asio::awaitable<OpenResult> read_handshake_message(std::int64_t expected_op, const char* missing,
                                                       boost::json::object& out) {
        error_code ec;
        buffer.clear();
        co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == websocket::error::closed) {
            const auto& reason = ws.reason();
            co_return ClientFailure::handshake_closed(static_cast<std::int64_t>(reason.code),
                                                      std::string(reason.reason.c_str(), reason.reason.size()));
        }
        if (ec == asio::error::eof || ec == asio::error::connection_reset)
            co_return ClientFailure::handshake_closed(0, {});
        if (ec) co_return ClientFailure::other(failure_text::kHandshakeRead);
        if (!ws.got_text()) co_return ClientFailure::other(failure_text::kHandshakeNotText);
        auto message = decode_message(beast::buffers_to_string(buffer.data()));
        if (!message) co_return ClientFailure::other(failure_text::kHandshakeUndecodable);
        if (message->op != expected_op) co_return ClientFailure::other(missing);
        out = std::move(message->d);
        co_return OpenResult{};
    }

    asio::awaitable<OpenResult> handshake(ObsEndpoint endpoint) {
        const std::string authority = endpoint.host + ":" + std::to_string(endpoint.port);
        if (!forms_websocket_address(endpoint.host, authority))
            co_return ClientFailure::other(failure_text::kInvalidAddress);

        error_code ec;
        const auto results = co_await resolver.async_resolve(endpoint.host, std::to_string(endpoint.port),
                                                             asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) co_await asio::async_connect(ws.next_layer(), results, asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) {
            ws.next_layer().set_option(asio::ip::tcp::no_delay(true), ec);
            co_await ws.async_handshake(authority, "/", asio::redirect_error(asio::use_awaitable, ec));
        }
        if (ec) co_return ClientFailure::other(failure_text::kCannotConnect);

        boost::json::object hello;
        if (auto r = co_await read_handshake_message(kOpHello, failure_text::kNoHello, hello);
            !r)
            co_return r;

        boost::json::object identify;
        identify.emplace("rpcVersion", kRpcVersion);
        // No events: the program uses none, so OBS need not send them.
        identify.emplace("eventSubscriptions", 0);
        if (const auto* auth = hello.if_contains("authentication"); auth && auth->is_object() && endpoint.password) {
            const auto* challenge = string_at(auth->get_object(), "challenge");
            const auto* salt = string_at(auth->get_object(), "salt");
            if (challenge == nullptr || salt == nullptr) co_return ClientFailure::other(failure_text::kHandshakeUndecodable);
            identify.emplace("authentication", obs_auth_string(*endpoint.password, *salt, *challenge));
        }
        const auto identify_text = encode_message(kOpIdentify, std::move(identify));
        if (!identify_text) co_return ClientFailure::other(failure_text::kHandshakeSerialize);
        ws.text(true);
        co_await ws.async_write(asio::buffer(*identify_text), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return ClientFailure::other(failure_text::kHandshakeSend);

        boost::json::object identified;
        if (auto r = co_await read_handshake_message(kOpIdentified, failure_text::kNoIdentified, identified);
            !r)
            co_return r;
        const auto negotiated = integer_at(identified, "negotiatedRpcVersion");
        if (!negotiated) co_return ClientFailure::other(failure_text::kHandshakeUndecodable);
        if (*negotiated != kRpcVersion)
            co_return ClientFailure::other("RPC version " + std::to_string(kRpcVersion) +
                                           " requested, but server negotiated version " + std::to_string(*negotiated));
        co_return OpenResult{};
    }

    // The handshake runs on its own; the deadline ends the connection and answers at once, without
    // waiting for a name lookup that cannot be cancelled.
    asio::awaitable<OpenResult> open_within(ObsEndpoint endpoint) {
        auto self = shared_from_this();
        auto waiter = std::make_shared<Waiter<OpenResult>>(strand, limits.open);
        asio::co_spawn(strand, run_handshake(waiter, std::move(endpoint)), asio::detached);

        // The handshake may already have failed inline (a bad address).
        if (!waiter->value) {
            error_code ec;
            co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        if (!waiter->in_time()) {
            end(ClientFailure::not_connected());
            co_return ClientFailure::open_timeout();
        }
        if (!*waiter->value) {
            end(ClientFailure::not_connected());
            co_return *waiter->value;
        }
        open = true;
        asio::co_spawn(strand, read_loop(), asio::detached);
        co_return OpenResult{};
    }

    asio::awaitable<void> run_handshake(std::shared_ptr<Waiter<OpenResult>> waiter, ObsEndpoint endpoint) {
        auto self = shared_from_this();
        auto r = co_await handshake(std::move(endpoint));
        waiter->finish(std::move(r));
    }

    // --- after the handshake -------------------------------------------------------------------

    // Hands a reply (or a batch's answer) to the request it answers. A reply that cannot be read
    // fails every awaited request, since nobody can tell which one it was meant for; any other
    // message, readable or not (an event nested too deep, say), is not ours.
    void deliver(std::string_view text) {
        auto message = decode_message(text);
        if (!message) {
            const auto op = outer_op(text);
            if (!op || *op == kOpRequestResponse || *op == kOpRequestBatchResponse)
                fail_pending(ClientFailure::undecodable_reply());
            return;
        }
        if (message->op != kOpRequestResponse && message->op != kOpRequestBatchResponse) return;

        const auto* id = string_at(message->d, "requestId");
        if (id == nullptr) return fail_pending(ClientFailure::undecodable_reply());
        const auto it = pending.find(std::string(*id));
        if (it == pending.end()) return;  // a reply nobody waits for any more
        Waiter<Answer>* waiter = it->second;
        pending.erase(it);
        waiter->finish(std::move(message->d));
    }

    static Reply read_reply(boost::json::object& d) {
        const ClientFailure undecodable = ClientFailure::undecodable_reply();
        const auto* status_value = d.if_contains("requestStatus");
        if (status_value == nullptr || !status_value->is_object()) return undecodable;
        const auto& status = status_value->get_object();
        const auto* result = status.if_contains("result");
        const auto code = integer_at(status, "code");
        if (result == nullptr || !result->is_bool() || !code) return undecodable;
        if (!result->get_bool()) {
            const auto* comment = string_at(status, "comment");
            return ClientFailure::status(*code, comment ? std::optional<std::string>(*comment) : std::nullopt);
        }
        auto* data = d.if_contains("responseData");
        if (data == nullptr || data->is_null()) return boost::json::object{};
        if (!data->is_object()) return undecodable;
        return std::move(data->get_object());
    }

    void fail_pending(const ClientFailure& failure) {
        auto waiting = std::move(pending);
        pending.clear();
        for (auto& [id, waiter] : waiting) waiter->finish(failure);
    }

    asio::awaitable<void> read_loop() {
        auto self = shared_from_this();
        while (!ended) {
            error_code ec;
            buffer.clear();
            co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                end(ClientFailure::other(failure_text::kSendSideClosed));
                co_return;
            }
            if (ws.got_text()) deliver(beast::buffers_to_string(buffer.data()));
        }
    }

    // Sends the queued requests one after the other. A plain handler chain, not a coroutine: it
    // costs no extra hop per request. The buffer in flight stays in the queue until its write ends.
    void write_next() {
        if (outbox.empty() || ended) {
            outbox.clear();
            writing = false;
            return;
        }
        ws.text(true);
        ws.async_write(asio::buffer(outbox.front()), [self = shared_from_this()](error_code ec, std::size_t) {
            self->outbox.pop_front();
            if (ec) self->end(ClientFailure::other(failure_text::kRequestSend));
            self->write_next();
        });
    }

    // Sends one message and awaits the answer carrying its id, within `limit`. No answer in time:
    // the connection cannot be trusted any more.
    asio::awaitable<Answer> exchange(std::int64_t op, boost::json::object d, const std::string& id,
                                     std::chrono::milliseconds limit) {
        auto self = shared_from_this();
        if (!open) co_return ClientFailure::not_connected();
        auto text = encode_message(op, std::move(d));
        if (!text) co_return ClientFailure::other(failure_text::kRequestSerialize);  // nothing sent
        Waiter<Answer> waiter(strand, limit);
        pending.emplace(id, &waiter);
        outbox.push_back(std::move(*text));
        if (!writing) {
            writing = true;
            write_next();
        }
        if (!waiter.value) {
            error_code ec;
            co_await waiter.timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        pending.erase(id);
        if (waiter.in_time()) co_return std::move(*waiter.value);
        end(ClientFailure::not_connected());
        co_return ClientFailure::request_timeout();
    }

    asio::awaitable<Reply> do_request(std::string request_type, boost::json::object data,
                                      std::chrono::milliseconds limit) {
        std::string id = std::to_string(++next_id);
        boost::json::object d;
        d.reserve(3);
        d.emplace("requestType", request_type);
        d.emplace("requestId", id);
        d.emplace("requestData", std::move(data));
        auto answer = co_await exchange(kOpRequest, std::move(d), id, limit);
        if (!answer) co_return answer.error();
        co_return read_reply(*answer);
    }

    // One RequestBatch: serial, not halted by a failure; one reply per request, in order.
    asio::awaitable<std::vector<Reply>> do_batch(std::vector<BatchRequest> requests, std::chrono::milliseconds limit) {
        const std::size_t count = requests.size();
        std::string id = std::to_string(++next_id);
        boost::json::array list;
        list.reserve(count);
        for (auto& r : requests) {
            boost::json::object one;
            one.reserve(2);
            one.emplace("requestType", std::move(r.type));
            one.emplace("requestData", std::move(r.data));
            list.emplace_back(std::move(one));
        }
        boost::json::object d;
        d.reserve(4);
        d.emplace("requestId", id);
        d.emplace("haltOnFailure", false);
        d.emplace("executionType", 0);  // serial, in the order sent
        d.emplace("requests", std::move(list));
        auto answer = co_await exchange(kOpRequestBatch, std::move(d), id, limit);
        std::vector<Reply> replies;
        replies.reserve(count);
        if (!answer) {
            replies.assign(count, answer.error());
            co_return replies;
        }
        auto* results_value = answer->if_contains("results");
        auto* results = results_value ? results_value->if_array() : nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            auto* result = results && i < results->size() ? (*results)[i].if_object() : nullptr;
            if (result) replies.push_back(read_reply(*result));
            else replies.push_back(ClientFailure::undecodable_reply());
        }
        co_return replies;
    }
};

asio::awaitable<boost::system::result<ObsClient, ClientFailure>> ObsClient::open(asio::any_io_executor executor,
                                                                                 ObsEndpoint endpoint,
                                                                                 ClientLimits limits) {
    auto impl = std::make_shared<Impl>(executor, limits);
    auto result = co_await asio::co_spawn(impl->strand, impl->open_within(std::move(endpoint)), asio::use_awaitable);
    if (!result) co_return result.error();
    co_return ObsClient(std::move(impl));
}

ObsClient& ObsClient::operator=(ObsClient&& other) noexcept {
    if (this != &other) {
        discard();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

ObsClient::~ObsClient() { discard(); }

namespace {

asio::awaitable<ObsClient::Reply> request_on(std::shared_ptr<ObsClient::Impl> impl, std::string request_type,
                                             boost::json::object data, std::optional<std::chrono::milliseconds> limit) {
    if (!impl) co_return ClientFailure::not_connected();
    const auto within = limit.value_or(impl->limits.request);
    co_return co_await asio::co_spawn(impl->strand, impl->do_request(std::move(request_type), std::move(data), within),
                                      asio::use_awaitable);
}

asio::awaitable<std::vector<ObsClient::Reply>> batch_on(std::shared_ptr<ObsClient::Impl> impl,
                                                        std::vector<BatchRequest> requests,
                                                        std::optional<std::chrono::milliseconds> limit) {
    if (!impl) co_return std::vector<ObsClient::Reply>(requests.size(), ClientFailure::not_connected());
    if (requests.empty()) co_return std::vector<ObsClient::Reply>{};
    const auto within = limit.value_or(impl->limits.request);
    co_return co_await asio::co_spawn(impl->strand, impl->do_batch(std::move(requests), within), asio::use_awaitable);
}

}  // namespace

// Not a coroutine itself: the client is read here, when called, never later when the awaitable
// runs (by then the caller may have moved or dropped the client).
asio::awaitable<ObsClient::Reply> ObsClient::request(std::string_view request_type, boost::json::object data,
                                                     std::optional<std::chrono::milliseconds> limit) {
    return request_on(impl_, std::string(request_type), std::move(data), limit);
}

asio::awaitable<std::vector<ObsClient::Reply>> ObsClient::request_batch(std::vector<BatchRequest> requests,
                                                                       std::optional<std::chrono::milliseconds> limit) {
    return batch_on(impl_, std::move(requests), limit);
}

asio::any_io_executor ObsClient::executor() const { return impl_ ? impl_->strand : asio::any_io_executor(); }

void ObsClient::discard() {
    if (!impl_) return;
    auto impl = std::move(impl_);
    impl->open = false;
    asio::post(impl->strand, [impl] { impl->end(ClientFailure::not_connected()); });
}

bool ObsClient::is_open() const noexcept { return impl_ && impl_->open; }

}  // namespace parvel::obs
