#pragma once
// Reads the parts of a reply (of one request, or one result of a batch) the program relies on. A
// reply without that shape is a failed request like any other.
#include "core/json/record.hpp"
#include "core/obs/client.hpp"
#include "core/obs/result.hpp"

#include <boost/asio/awaitable.hpp>

namespace parvel::obs {

using failure_text::kUndecodableReply;

boost::asio::awaitable<ObsResult<boost::json::object>> send_request(ObsClient& client, std::string_view type,
                                                                    boost::json::object data = {});

// A reply (alone or from a batch) read as record T; a failed request through map_obs_error.
template <class T>
ObsResult<T> reply_as(ObsClient::Reply reply) {
    if (!reply) return map_obs_error(reply.error());
    auto record = json::from_json<T>(*reply);
    if (!record) return ObsError::connect(kUndecodableReply);
    return std::move(*record);
}

// The reply read as record T.
template <class T>
boost::asio::awaitable<ObsResult<T>> ask(ObsClient& client, std::string_view type, boost::json::object data = {}) {
    auto reply = co_await client.request(type, std::move(data));
    co_return reply_as<T>(std::move(reply));
}

}  // namespace parvel::obs
