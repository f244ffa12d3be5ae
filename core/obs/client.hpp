#pragma once
// obs-websocket 5 client: a plain websocket to OBS, the Hello/Identify/Identified handshake, then
// requests matched to replies by requestId by one reader loop. Events are read and ignored.
#include "core/obs/error.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/system/result.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::obs {

// Where and how to reach OBS for one connection attempt.
struct ObsEndpoint {
    std::string host;
    std::uint16_t port = 4455;
    std::optional<std::string> password;  // none: connect without one
    friend bool operator==(const ObsEndpoint&, const ObsEndpoint&) = default;
};

struct ClientLimits {
    // Around the whole opening: network connection, upgrade and handshake.
    std::chrono::milliseconds open{6000};
    // Each request after the handshake; when it passes the connection is discarded.
    std::chrono::milliseconds request{10000};
};

// One request of a RequestBatch.
struct BatchRequest {
    std::string type;
    boost::json::object data;
};

class ObsClient {
public:
    using Reply = boost::system::result<boost::json::object, ClientFailure>;

    static boost::asio::awaitable<boost::system::result<ObsClient, ClientFailure>> open(
        boost::asio::any_io_executor executor, ObsEndpoint endpoint, ClientLimits limits = {});

    ObsClient() = default;  // no connection: every request fails
    ObsClient(ObsClient&&) noexcept = default;
    ObsClient& operator=(ObsClient&&) noexcept;
    ObsClient(const ObsClient&) = delete;
    ObsClient& operator=(const ObsClient&) = delete;
    ~ObsClient();  // discards the connection

    // Sends one request and awaits its reply: the reply's responseData (an empty object when it has
    // none), or the failure. `limit` replaces the request limit for this call; when it passes, the
    // connection is discarded. Safe to call from any executor.
    boost::asio::awaitable<Reply> request(std::string_view request_type, boost::json::object data = {},
                                          std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // Sends the requests as one RequestBatch (run by OBS one after the other, not stopped by a
    // failure) and awaits its answer: one reply per request, in order. A failure of the batch as a
    // whole (time limit, connection) is every request's. Same limit rule as request().
    boost::asio::awaitable<std::vector<Reply>> request_batch(
        std::vector<BatchRequest> requests, std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // The executor the connection's I/O runs on; commands run their OBS steps there too, so a
    // request crosses no thread. Empty without a connection.
    boost::asio::any_io_executor executor() const;

    // Ends the connection without sending anything more; awaited requests fail.
    void discard();

    // False once the connection has ended for any reason.
    bool is_open() const noexcept;

    struct Impl;

private:
    explicit ObsClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

// The authentication string of obs-websocket 5: base64(sha256(base64(sha256(password + salt)) + challenge)).
std::string obs_auth_string(std::string_view password, std::string_view salt, std::string_view challenge);

}  // namespace parvel::obs
