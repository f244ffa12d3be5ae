#pragma once
// Sends one request and reads the parts of its reply the program relies on. A reply without that
// shape is a failed request like any other.
#include "core/json/record.hpp"
#include "core/obs/client.hpp"
#include "core/obs/result.hpp"

#include <boost/asio/awaitable.hpp>

namespace parvel::obs {

using failure_text::kUndecodableReply;

boost::asio::awaitable<ObsResult<boost::json::object>> send_request(ObsClient& client, std::string_view type,
                                                                    boost::json::object data = {});

// The reply read as record T.
template <class T>
boost::asio::awaitable<ObsResult<T>> ask(ObsClient& client, std::string_view type, boost::json::object data = {}) {
    auto reply = co_await send_request(client, type, std::move(data));
    if (!reply) co_return reply.error();
    auto record = json::from_json<T>(*reply);
    if (!record) co_return ObsError::connect(kUndecodableReply);
    co_return std::move(*record);
}

}  // namespace parvel::obs
