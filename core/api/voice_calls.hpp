#pragma once
// The server calls behind the voice and voice-link commands, one function per endpoint. Each is a
// request of ApiClient with its bearer key, envelope, time limit and failures; without a key
// nothing is sent. Identifiers and names go to the server exactly as given. Await the result
// before the client goes: the call reads it until it ends.
#include "core/api/api_client.hpp"
#include "core/api/records.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace parvel::api {

enum class VoiceOp { Join, Leave, Where };

// POST /api/voice/join, POST /api/voice/leave or GET /api/voice/where, without a body.
boost::asio::awaitable<ApiResult<VoiceWhere>> voice(const ApiClient& client, VoiceOp op);

// GET /api/voice-links: every link of the account.
boost::asio::awaitable<ApiResult<VoiceLinkMap>> voice_links(const ApiClient& client);

// PUT /api/voice-links with {"channelId", "discordUserId", "name"}, name null when there is none:
// all links after the change.
boost::asio::awaitable<ApiResult<VoiceLinkMap>> put_voice_link(const ApiClient& client, std::string_view channel_id,
                                                               std::string_view discord_user_id,
                                                               const std::optional<std::string>& name);

// DELETE /api/voice-links?ch=<channel id, form-encoded>: all links after the removal.
boost::asio::awaitable<ApiResult<VoiceLinkMap>> delete_voice_link(const ApiClient& client,
                                                                  std::string_view channel_id);

}  // namespace parvel::api
