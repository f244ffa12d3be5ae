/*
 * Turns the query of Discord's return to the loopback listener into two things: the page shown in
 * the browser, and the grant or failure handed back to discord_link.
 */
#include "app/commands/discord_return.hpp"

#include "core/texts.hpp"

namespace parvel {

namespace {

bool declined(const loopback::QueryMap& query) {
    const auto it = query.find("error");
    return it != query.end() && it->second == "denied";
}

}  // namespace

loopback::ResultPage discord_page(const loopback::QueryMap& query) {
    if (query.contains("code")) return {texts::kDiscordReturnedTitle, texts::kDiscordReturnedMessage, true};
    if (declined(query)) return {texts::kDiscordDeclinedTitle, texts::kDiscordDeclinedPageMessage, false};
    return {texts::kDiscordFailedTitle, texts::kDiscordFailedPageMessage, false};
}

// A grant needs both code and state. A code without state ends as the generic failure, and
// error=denied ends as cancelled.
boost::system::result<DiscordGrant, CmdError> discord_grant(const loopback::QueryMap& query) {
    const auto code = query.find("code");
    const auto state = query.find("state");
    if (code != query.end() && state != query.end()) return DiscordGrant{code->second, state->second};
    if (declined(query)) return CmdError(CmdError::Code::Cancelled, texts::kDiscordDeclined);
    return error(texts::kDiscordFailed);
}

}  // namespace parvel
