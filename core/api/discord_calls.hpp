#pragma once
// The server calls behind discord_link and discord_unlink, one function per endpoint. Each is a
// request of ApiClient with its bearer key, envelope, time limit and failures; without a key
// nothing is sent. Await the result before the client goes: the call reads it until it ends.
#include "core/api/api_client.hpp"
#include "core/api/records.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace parvel::api {

// POST /api/discord/start with {"an": token, "app": port as a number}: the consent page's URL.
boost::asio::awaitable<ApiResult<std::string>> discord_start(const ApiClient& client, std::uint16_t port,
                                                             std::string_view token);

// POST /api/discord/finish with {"code", "state"} as the browser brought them: the linked account.
boost::asio::awaitable<ApiResult<DiscordAccount>> discord_finish(const ApiClient& client, std::string_view code,
                                                                 std::string_view state);

// DELETE /api/discord: any successful reply will do; its content is not used.
boost::asio::awaitable<ApiResult<void>> discord_unlink(const ApiClient& client);

}  // namespace parvel::api
