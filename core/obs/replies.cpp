/*
 * Sends one request and returns its reply object unread; a failed request becomes an ObsError
 * through map_obs_error.
 */
#include "core/obs/replies.hpp"

namespace parvel::obs {

boost::asio::awaitable<ObsResult<boost::json::object>> send_request(ObsClient& client, std::string_view type,
                                                                    boost::json::object data) {
    auto reply = co_await client.request(type, std::move(data));
    if (!reply) co_return map_obs_error(reply.error());
    co_return std::move(*reply);
}

}  // namespace parvel::obs
