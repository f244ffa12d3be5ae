/*
 * Builds the allow-list requests, each of which decodes the "members" key of the reply into the
 * list. Add sends the channel id in a JSON body; remove puts it form-encoded in the query string.
 */
#include "core/api/member_calls.hpp"

#include "core/api/urls.hpp"

#include <boost/json/object.hpp>

namespace parvel::api {

boost::asio::awaitable<ApiResult<std::vector<Member>>> admin_members(const ApiClient& client) {
    return client.request_as<std::vector<Member>>(HttpMethod::Get, "/api/admin/members", std::nullopt, "members");
}

boost::asio::awaitable<ApiResult<std::vector<Member>>> admin_add(const ApiClient& client, std::string_view channel_id) {
    boost::json::object body;
    body.emplace("channelId", channel_id);
    return client.request_as<std::vector<Member>>(HttpMethod::Post, "/api/admin/members",
                                                  boost::json::value(std::move(body)), "members");
}

boost::asio::awaitable<ApiResult<std::vector<Member>>> admin_remove(const ApiClient& client,
                                                                    std::string_view channel_id) {
    // Encoding the id keeps a value containing & or = from adding query parameters.
    return client.request_as<std::vector<Member>>(
        HttpMethod::Delete, "/api/admin/members?ch=" + form_urlencode(channel_id), std::nullopt, "members");
}

}  // namespace parvel::api
