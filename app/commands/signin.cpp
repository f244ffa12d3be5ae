/*
 * Signs the user in through the system browser and restores a stored server key at start. login
 * binds a loopback listener, opens the server's login page carrying the listener's port and token,
 * and waits for the return to "/done". It then confirms the returned key with me() before saving
 * it and installing the client. session confirms the stored key the same way and drops it on
 * Unauthorized, and cancel_wait cancels the wait through ctx.state.waiting.
 */
#include "app/commands/signin.hpp"

#include "app/browser.hpp"
#include "app/browser_wait.hpp"
#include "app/command_table.hpp"
#include "app/commands/signin_return.hpp"
#include "app/credentials.hpp"
#include "app/state.hpp"
#include "core/api/urls.hpp"
#include "core/async/runtime.hpp"
#include "core/json/record.hpp"
#include "core/support/web_url.hpp"

#include <array>

namespace parvel {

namespace {

TaskReply login(CommandContext& ctx) {
    auto listener = loopback::Loopback::bind(async::new_strand());
    // A bind failure ends the command before any browser opens.
    if (!listener) co_return CmdError::from_loopback(listener.error());

    // A separate client: the key goes on it, and the shared one is replaced only once the key is
    // confirmed and saved.
    api::ApiClient client = co_await ctx.state.api_client();
    const std::string url = api::login_url(client.base_url(), listener->port(), listener->token());
    // Only the server's own host may be opened; a base URL that fails to parse gives "".
    const std::string host = url_host(client.base_url());
    const std::array<std::string_view, 1> allowed{host};
    // On failure the listener closes as it goes out of scope.
    if (auto refused = open_in_browser(ctx.ports.opener, url, allowed)) co_return *refused;

    auto query = co_await wait_loopback(ctx.state.waiting, std::move(*listener), "/done", login_page);
    if (!query) co_return query.error();
    // The browser is back: the window comes forward whatever the return holds.
    ctx.ports.window.focus_main_window();

    auto key = returned_key(*query);
    if (!key) co_return key.error();
    client.set_server_key(*key);
    // A key the server refuses is neither saved nor installed.
    auto me = co_await client.me();
    if (!me) co_return CmdError::from_api(me.error());
    // A failed save keeps the old client in state, though the key worked.
    if (auto saved = co_await save_secret(ctx.ports.secrets, kServerKeyEntry, *key); !saved) co_return saved.error();
    co_await ctx.state.replace_api_client(std::move(client));
    co_return json::to_json(*me);
}

TaskReply session(CommandContext& ctx) {
    auto stored = co_await read_secret(ctx.ports.secrets, kServerKeyEntry);
    if (!stored) co_return stored.error();
    // No stored key answers null.
    if (!*stored) co_return boost::json::value(nullptr);

    api::ApiClient client = co_await ctx.state.api_client();
    client.set_server_key(**stored);
    auto me = co_await client.me();
    if (me) {
        co_await ctx.state.replace_api_client(std::move(client));
        co_return json::to_json(*me);
    }
    // Any failure but Unauthorized is returned and keeps the stored key.
    if (me.error().kind() != api::ApiError::Kind::Unauthorized) co_return CmdError::from_api(me.error());
    // The server no longer knows the key: forget it, so the next start asks for a sign-in.
    if (auto removed = co_await delete_secret(ctx.ports.secrets, kServerKeyEntry); !removed) co_return removed.error();
    co_return boost::json::value(nullptr);
}

}  // namespace

std::string url_host(std::string_view url) {
    const auto parsed = parse_web_url(url);
    return parsed ? parsed->host : std::string();
}

void register_signin_commands(CommandRegistry& registry) {
    registry.add_task<NoArgs>("login", [](CommandContext& ctx, NoArgs) { return login(ctx); });
    registry.add_task<NoArgs>("session", [](CommandContext& ctx, NoArgs) { return session(ctx); });
    registry.add_window<NoArgs>("cancel_wait", [](CommandContext& ctx, NoArgs) -> CommandReply {
        ctx.state.waiting.cancel();
        return boost::json::value(nullptr);
    });
}

}  // namespace parvel
