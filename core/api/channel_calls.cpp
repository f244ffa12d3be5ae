/*
 * Builds the requests for channel search, live state and the crop map. Each hands
 * ApiClient::request_as the method, the path, an optional JSON body and the envelope key whose
 * payload becomes the result type. Channel ids and queries go into the query string form-encoded.
 * All three crop calls decode the whole CropMap from the "crops" key.
 */
#include "core/api/channel_calls.hpp"

#include "core/api/urls.hpp"

#include <boost/json/object.hpp>

#include <string>

namespace parvel::api {

boost::asio::awaitable<ApiResult<std::vector<ChannelHit>>> search_channels(const ApiClient& client,
                                                                           std::string_view query) {
    // An empty query still sends "q=". The encoding keeps characters such as & or # in the query
    // from splitting the query string.
    return client.request_as<std::vector<ChannelHit>>(HttpMethod::Get, "/api/search?q=" + form_urlencode(query),
                                                      std::nullopt, "channels");
}

boost::asio::awaitable<ApiResult<LiveInfo>> live_info(const ApiClient& client, std::string_view channel_id) {
    return client.request_as<LiveInfo>(HttpMethod::Get, "/api/live?ch=" + form_urlencode(channel_id),
                                       std::nullopt, "live");
}

boost::asio::awaitable<ApiResult<CropMap>> crops(const ApiClient& client) {
    return client.request_as<CropMap>(HttpMethod::Get, "/api/crops", std::nullopt, "crops");
}

boost::asio::awaitable<ApiResult<CropMap>> put_crop(const ApiClient& client, std::string_view channel_id,
                                                    const Crop& crop) {
    // Flat, not nested under "crop"; the client writes it compact with its keys sorted.
    boost::json::object body;
    // Five members: the channel id and the four sides. Reserving space up front avoids regrowing
    // while they are added.
    body.reserve(5);
    body.emplace("channelId", channel_id);
    body.emplace("left", crop.left);
    body.emplace("top", crop.top);
    body.emplace("right", crop.right);
    body.emplace("bottom", crop.bottom);
    return client.request_as<CropMap>(HttpMethod::Put, "/api/crops", boost::json::value(std::move(body)), "crops");
}

boost::asio::awaitable<ApiResult<CropMap>> delete_crop(const ApiClient& client, std::string_view channel_id) {
    return client.request_as<CropMap>(HttpMethod::Delete, "/api/crops?ch=" + form_urlencode(channel_id),
                                      std::nullopt, "crops");
}

}  // namespace parvel::api
