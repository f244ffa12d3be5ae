/*
 * Registers four task commands. search and live go through the shared API client, and prefs reads
 * only the stored settings. play_url builds its address locally from the client's base URL and
 * server key instead of awaiting a server call.
 */
#include "app/commands/channel_commands.hpp"

#include "app/state.hpp"
#include "core/api/channel_calls.hpp"
#include "core/api/urls.hpp"
#include "core/support/unicode.hpp"

namespace parvel {
namespace {

struct SearchArgs {
    std::string query;
    PARVEL_JSON_RECORD(SearchArgs, (query))
};

struct LiveArgs {
    std::string channel_id;
    PARVEL_JSON_RECORD(LiveArgs, (channel_id))
};

struct PlayUrlArgs {
    std::string channel_id;
    std::string quality;
    bool sound = false;
    PARVEL_JSON_RECORD(PlayUrlArgs, (channel_id, quality, sound))
};

struct Prefs {
    std::string quality;
    bool sound = false;
    PARVEL_JSON_RECORD(Prefs, (quality, sound))
};

// Only these three heights count; a missing value or any other text is not a quality, so "1440"
// gives false.
bool is_quality(const std::optional<std::string>& q) { return q == "480" || q == "720" || q == "1080"; }

TaskReply search(CommandContext& ctx, SearchArgs args) {
    const auto client = co_await ctx.state.api_client();
    // An all-blank query is sent as an empty one; the server decides what that finds.
    co_return json_answer(co_await api::search_channels(client, trim_unicode_space(args.query)));
}

TaskReply live(CommandContext& ctx, LiveArgs args) {
    const auto client = co_await ctx.state.api_client();
    co_return json_answer(co_await api::live_info(client, args.channel_id));
}

TaskReply play_url(CommandContext& ctx, PlayUrlArgs args) {
    const auto client = co_await ctx.state.api_client();
    // Without a server key no address can be built, so the call fails as not logged in, which the
    // page sees as unauthorized.
    if (!client.server_key()) co_return CmdError::from_api(api::ApiError::not_logged_in());
    // Any quality text goes into the URL; only obs_add insists on a known one.
    co_return boost::json::value(
        api::play_url(client.base_url(), *client.server_key(), args.channel_id, args.quality, args.sound));
}

TaskReply prefs(CommandContext& ctx, NoArgs) {
    Prefs out;
    {
        // The settings are held only inside this block and let go before the answer is serialised.
        // A stored quality that is missing or outside 480/720/1080 is answered as "1080".
        auto settings = co_await ctx.state.lock_settings();
        out.quality = is_quality(settings->quality) ? *settings->quality : "1080";
        out.sound = settings->sound;
    }
    co_return json::to_json(out);
}

}  // namespace

void register_channel_commands(CommandRegistry& registry) {
    registry.add_task<SearchArgs>("search", search);
    registry.add_task<LiveArgs>("live", live);
    registry.add_task<PlayUrlArgs>("play_url", play_url);
    registry.add_task<NoArgs>("prefs", prefs);
}

}  // namespace parvel
