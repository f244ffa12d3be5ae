/*
 * Sends the Parvel server's JSON API calls over a shared HttpClient. request() refuses to send
 * without a server key, adds it as a Bearer token, sends the body as sorted JSON, and hands the
 * reply status and body to open_envelope to extract the payload under data_key. me() and rekey()
 * are fixed calls through request_as.
 */
#include "core/api/api_client.hpp"

#include "core/api/envelope.hpp"
#include "core/json/write.hpp"

#include <cstdio>
#include <cstdlib>

namespace parvel::api {
namespace {

const char* method_text(HttpMethod m) {
    switch (m) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Post: return "POST";
        case HttpMethod::Put: return "PUT";
        case HttpMethod::Delete: return "DELETE";
    }
    // Reached only for a value outside the four enumerators, which then goes out as GET.
    return "GET";
}

}  // namespace

ApiClient::ApiClient(std::string base_url, const HttpSettings& settings) : base_url_(std::move(base_url)) {
    while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
    auto client = HttpClient::create(settings);
    if (!client) {
        std::fprintf(stderr, "http client: %s\n", client.error().c_str());
        // No command can run without the HTTP client, so the constructor stops the program instead
        // of throwing.
        std::abort();
    }
    web_client_ = std::move(*client);
}

boost::asio::awaitable<ApiResult<boost::json::value>> ApiClient::request(HttpMethod method, std::string path,
                                                                         std::optional<boost::json::value> body,
                                                                         std::string data_key) const {
    // Returns before any network work when no key was set.
    if (!server_key_) co_return ApiError::not_logged_in();
    // The local shared_ptr copy keeps the HttpClient alive across the co_await below.
    auto client = web_client_;  // keeps the client alive even if this copy goes away meanwhile
    HttpRequest request;
    request.method = method_text(method);
    request.url = base_url_ + path;
    request.authorization = "Bearer " + *server_key_;
    if (body) request.body = json::serialize_sorted(*body);

    auto reply = co_await client->send(std::move(request));
    if (!reply) co_return ApiError::network(std::move(reply.error()));
    co_return open_envelope(reply->status, reply->body, data_key);
}

boost::asio::awaitable<ApiResult<Me>> ApiClient::me() const {
    return request_as<Me>(HttpMethod::Get, "/api/me", std::nullopt, "me");
}

boost::asio::awaitable<ApiResult<std::string>> ApiClient::rekey() const {
    return request_as<std::string>(HttpMethod::Post, "/api/rekey", std::nullopt, "key");
}

}  // namespace parvel::api
