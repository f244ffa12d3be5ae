#pragma once
// The HTTPS client of the process, shared by handle between all ApiClient copies (the updater has
// its own). Beast and OpenSSL stay inside http_client.cpp.
#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parvel::api {

struct HttpSettings {
    // Counted from the start of a request (the name lookup included) until its whole reply body
    // has been read.
    std::chrono::milliseconds timeout{std::chrono::seconds(15)};
    // When set, the longest wait for the server's next bytes once connected: a server that goes
    // quiet with the connection held open fails the request then, not at `timeout`.
    std::optional<std::chrono::milliseconds> idle_timeout;
    // Trust only this CA file instead of the system's roots (tests and parvel-invoke).
    std::optional<std::filesystem::path> ca_file;
    // Replies with a longer body are refused as soon as that is known (a few MiB is generous for
    // every answer of the server).
    std::uint64_t body_limit = 4u << 20;
};

struct HttpRequest {
    const char* method = "GET";
    std::string url;
    std::string authorization;          // the whole header value; empty: not sent
    std::optional<std::string> body;    // sent as application/json
};

struct HttpReply {
    std::uint16_t status = 0;
    std::string body;  // raw bytes, whole
};

// The head of a reply whose body is handed over piece by piece.
struct HttpHead {
    std::uint16_t status = 0;
    std::optional<std::uint64_t> content_length;
    std::string location;  // the Location header, empty when absent
};

class HttpClient {
public:
    static constexpr const char* kUserAgent = "parvel-app/0.1.0";

    // Fails with a one-line reason when the TLS context cannot be set up.
    static boost::system::result<std::shared_ptr<const HttpClient>, std::string> create(const HttpSettings& settings);

    // One request and its whole reply. The failure is the client's error text, e.g.
    // "error sending request for url (https://host/api/me)".
    boost::asio::awaitable<boost::system::result<HttpReply, std::string>> send(HttpRequest request) const;

    // One request whose reply body goes to `on_piece` as it arrives, after `on_head` has seen the
    // head. Either may stop the exchange by answering a failure text, which the call then gives.
    using OnHead = std::function<std::optional<std::string>(const HttpHead&)>;
    using OnPiece = std::function<std::optional<std::string>(std::string_view)>;
    boost::asio::awaitable<boost::system::result<HttpHead, std::string>> stream(HttpRequest request, OnHead on_head,
                                                                                OnPiece on_piece) const;

    ~HttpClient();
    struct Impl;

private:
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace parvel::api
