/*
 * Builds the Discord link and unlink requests. Start and finish post small JSON objects and decode
 * one envelope key each. Unlink awaits the raw envelope and keeps only success or failure.
 */
#include "core/api/discord_calls.hpp"

#include <boost/json/object.hpp>

namespace parvel::api {

boost::asio::awaitable<ApiResult<std::string>> discord_start(const ApiClient& client, std::uint16_t port,
                                                             std::string_view token) {
    boost::json::object body;
    body.reserve(2);
    body.emplace("app", port);  // a number, never text
    body.emplace("an", token);
    return client.request_as<std::string>(HttpMethod::Post, "/api/discord/start", boost::json::value(std::move(body)),
                                          "url");
}

boost::asio::awaitable<ApiResult<DiscordAccount>> discord_finish(const ApiClient& client, std::string_view code,
                                                                 std::string_view state) {
    boost::json::object body;
    body.reserve(2);
    // Both values are forwarded untouched as JSON strings.
    body.emplace("code", code);
    body.emplace("state", state);
    return client.request_as<DiscordAccount>(HttpMethod::Post, "/api/discord/finish",
                                             boost::json::value(std::move(body)), "discord");
}

boost::asio::awaitable<ApiResult<void>> discord_unlink(const ApiClient& client) {
    // The empty data key makes the envelope hand back the whole reply object, which is then
    // dropped; only a failure is passed on.
    auto reply = co_await client.request(HttpMethod::Delete, "/api/discord", std::nullopt, "");
    if (!reply) co_return reply.error();
    co_return ApiResult<void>();
}

}  // namespace parvel::api
