#pragma once
// The one HTTPS client of the process, shared by handle between all ApiClient copies. Beast and
// OpenSSL stay inside http_client.cpp.
#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace parvel::api {

struct HttpSettings {
    // Counted from the start of a request until its whole reply body has been read.
    std::chrono::milliseconds timeout{std::chrono::seconds(15)};
    // Trust only this CA file instead of the system's roots (tests and parvel-invoke).
    std::optional<std::filesystem::path> ca_file;
};

struct HttpRequest {
    const char* method = "GET";
    std::string url;
    std::string authorization;          // the whole header value
    std::optional<std::string> body;    // sent as application/json
};

struct HttpReply {
    std::uint16_t status = 0;
    std::string body;  // raw bytes, whole
};

class HttpClient {
public:
    static constexpr const char* kUserAgent = "parvel-app/0.1.0";

    // Fails with a one-line reason when the TLS context cannot be set up.
    static boost::system::result<std::shared_ptr<const HttpClient>, std::string> create(const HttpSettings& settings);

    // One request and its whole reply. The failure is the client's error text, e.g.
    // "error sending request for url (https://host/api/me)".
    boost::asio::awaitable<boost::system::result<HttpReply, std::string>> send(HttpRequest request) const;

    ~HttpClient();
    struct Impl;

private:
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace parvel::api
