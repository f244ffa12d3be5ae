#pragma once
// The server calls behind the channel and crop commands, one function per endpoint. Each is a
// request of ApiClient with its bearer key, envelope, time limit and failures; without a key
// nothing is sent. Await the result before the client goes: the call reads it until it ends.
#include "core/api/api_client.hpp"
#include "core/api/records.hpp"

#include <boost/asio/awaitable.hpp>

#include <string_view>
#include <vector>

namespace parvel::api {

// GET /api/search?q=<query, form-encoded>: the channels, in the server's order.
boost::asio::awaitable<ApiResult<std::vector<ChannelHit>>> search_channels(const ApiClient& client,
                                                                           std::string_view query);

// GET /api/live?ch=<channel id, form-encoded>.
boost::asio::awaitable<ApiResult<LiveInfo>> live_info(const ApiClient& client, std::string_view channel_id);

// GET /api/crops: every crop of the account.
boost::asio::awaitable<ApiResult<CropMap>> crops(const ApiClient& client);

// PUT /api/crops with {"bottom","channelId","left","right","top"}: the whole map after the change.
boost::asio::awaitable<ApiResult<CropMap>> put_crop(const ApiClient& client, std::string_view channel_id,
                                                    const Crop& crop);

// DELETE /api/crops?ch=<channel id, form-encoded>: the whole map after the change.
boost::asio::awaitable<ApiResult<CropMap>> delete_crop(const ApiClient& client, std::string_view channel_id);

}  // namespace parvel::api
