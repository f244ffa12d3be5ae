/*
 * Maps each voice command to a single ApiClient::request_as call. The call picks the method and
 * path, builds a JSON body only for the link update and form-encodes the channel id into the
 * delete query. It passes request_as the expected result type together with the tag "voice" or
 * "links".
 */
#include "core/api/voice_calls.hpp"

#include "core/api/urls.hpp"

#include <boost/json/object.hpp>

namespace parvel::api {

boost::asio::awaitable<ApiResult<VoiceWhere>> voice(const ApiClient& client, VoiceOp op) {
    // Join is the default, a POST to the join path. Leave swaps only the path, and Where swaps
    // both the method and the path to a GET.
    HttpMethod method = HttpMethod::Post;
    const char* path = "/api/voice/join";
    if (op == VoiceOp::Leave) path = "/api/voice/leave";
    if (op == VoiceOp::Where) {
        method = HttpMethod::Get;
        path = "/api/voice/where";
    }
    return client.request_as<VoiceWhere>(method, path, std::nullopt, "voice");
}

boost::asio::awaitable<ApiResult<VoiceLinkMap>> voice_links(const ApiClient& client) {
    return client.request_as<VoiceLinkMap>(HttpMethod::Get, "/api/voice-links", std::nullopt, "links");
}

boost::asio::awaitable<ApiResult<VoiceLinkMap>> put_voice_link(const ApiClient& client, std::string_view channel_id,
                                                               std::string_view discord_user_id,
                                                               const std::optional<std::string>& name) {
    boost::json::object body;
    // Exactly three members are added below, so reserving them avoids any regrowth.
    body.reserve(3);
    body.emplace("channelId", channel_id);
    body.emplace("discordUserId", discord_user_id);
    // Always present: null says "no name", an empty text stays an empty name.
    body.emplace("name", name ? boost::json::value(*name) : boost::json::value(nullptr));
    return client.request_as<VoiceLinkMap>(HttpMethod::Put, "/api/voice-links", boost::json::value(std::move(body)),
                                           "links");
}

boost::asio::awaitable<ApiResult<VoiceLinkMap>> delete_voice_link(const ApiClient& client,
                                                                  std::string_view channel_id) {
    // The channel id is form-encoded into the query, so "a b" becomes ch=a+b.
    return client.request_as<VoiceLinkMap>(HttpMethod::Delete, "/api/voice-links?ch=" + form_urlencode(channel_id),
                                           std::nullopt, "links");
}

}  // namespace parvel::api
