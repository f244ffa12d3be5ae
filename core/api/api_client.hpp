#pragma once
// The client of the Parvel server's JSON API. Cheap to copy: copies share one HTTP client.
#include "core/api/api_error.hpp"
#include "core/api/http_client.hpp"
#include "core/api/records.hpp"
#include "core/json/record.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <memory>
#include <optional>
#include <string>

namespace parvel::api {

enum class HttpMethod { Get, Post, Put, Delete };

class ApiClient {
public:
    // Every trailing "/" of base_url is removed. Stops the program when the HTTP client cannot
    // be built (an unreadable CA file, say): no command could run without it.
    explicit ApiClient(std::string base_url, const HttpSettings& settings = {});

    const std::string& base_url() const noexcept { return base_url_; }
    const std::optional<std::string>& server_key() const noexcept { return server_key_; }
    void set_server_key(std::optional<std::string> key) { server_key_ = std::move(key); }

    // One call of the server: sends `body` (when given) as compact JSON with sorted keys and
    // gives the reply's payload under data_key (the whole reply object for the empty key).
    // path starts with "/" and carries any query already encoded.
    boost::asio::awaitable<ApiResult<boost::json::value>> request(HttpMethod method, std::string path,
                                                                  std::optional<boost::json::value> body,
                                                                  std::string data_key) const;

    // request() with the payload read as T; a payload the reader refuses is a Decode failure.
    template <class T>
    boost::asio::awaitable<ApiResult<T>> request_as(HttpMethod method, std::string path,
                                                    std::optional<boost::json::value> body,
                                                    std::string data_key) const {
        auto payload = co_await request(method, std::move(path), std::move(body), std::move(data_key));
        if (!payload) co_return payload.error();
        auto read = json::from_json<T>(*payload);
        if (!read) co_return ApiError::decode(std::move(read.error()));
        co_return std::move(*read);
    }

    // GET /api/me: the signed-in account.
    boost::asio::awaitable<ApiResult<Me>> me() const;
    // POST /api/rekey without a body: the new server key.
    boost::asio::awaitable<ApiResult<std::string>> rekey() const;

private:
    std::string base_url_;
    std::optional<std::string> server_key_;
    std::shared_ptr<const HttpClient> web_client_;
};

}  // namespace parvel::api
