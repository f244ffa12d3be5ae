#include "app/commands/discord_commands.hpp"

#include "app/browser.hpp"
#include "app/browser_wait.hpp"
#include "app/command_table.hpp"
#include "app/commands/discord_return.hpp"
#include "app/state.hpp"
#include "core/api/discord_calls.hpp"
#include "core/async/runtime.hpp"
#include "core/build_settings.hpp"
#include "core/json/record.hpp"

#include <array>
#include <string_view>

namespace parvel {

namespace {

// The consent page is opened only on Discord's own web host, over https.
const std::array<std::string_view, 1> kConsentHosts{build::kDiscordWebHost};

TaskReply discord_link(CommandContext& ctx, NoArgs) {
    auto listener = loopback::Loopback::bind(async::new_strand());
    if (!listener) co_return CmdError::from_loopback(listener.error());

    // One copy serves both calls: the finish goes out with the key held now, whatever happens to
    // the shared client during the wait.
    const api::ApiClient client = co_await ctx.state.api_client();
    // Until the wait takes it over, the listener closes as it goes out of scope on every early return.
    auto consent = co_await api::discord_start(client, listener->port(), listener->token());
    if (!consent) co_return CmdError::from_api(consent.error());
    if (auto refused = open_in_browser(ctx.ports.opener, *consent, kConsentHosts)) co_return *refused;

    auto query = co_await wait_loopback(ctx.state.waiting, std::move(*listener), "/discord", discord_page);
    if (!query) co_return query.error();
    // The browser is back: the window comes forward whatever the return holds.
    ctx.ports.window.focus_main_window();

    auto grant = discord_grant(*query);
    if (!grant) co_return grant.error();
    co_return json_answer(co_await api::discord_finish(client, grant->code, grant->state));
}

TaskReply discord_unlink(CommandContext& ctx, NoArgs) {
    const api::ApiClient client = co_await ctx.state.api_client();
    auto done = co_await api::discord_unlink(client);
    if (!done) co_return CmdError::from_api(done.error());
    co_return boost::json::value(nullptr);
}

}  // namespace

void register_discord_commands(CommandRegistry& registry) {
    registry.add_task<NoArgs>("discord_link", discord_link);
    registry.add_task<NoArgs>("discord_unlink", discord_unlink);
}

}  // namespace parvel
