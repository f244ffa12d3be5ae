#include "app/commands/account.hpp"

#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "core/build_settings.hpp"
#include "app/state.hpp"

namespace parvel {
namespace {

TaskReply me(CommandContext& ctx, NoArgs) {
    const auto client = co_await ctx.state.api_client();
    co_return json_answer(co_await client.me());
}

TaskReply rekey(CommandContext& ctx, NoArgs) {
    const auto client = co_await ctx.state.api_client();
    auto key = co_await client.rekey();
    if (!key) co_return CmdError::from_api(key.error());
    auto saved = co_await save_secret(ctx.ports.secrets, kServerKeyEntry, *key);
    // The server has retired the old key already: keep working with the new one even when it
    // could not be stored, and say so.
    co_await ctx.state.set_server_key(std::move(*key));
    if (!saved) co_return saved.error();
    co_return nullptr;
}

TaskReply logout(CommandContext& ctx, NoArgs) {
    auto deleted = co_await delete_secret(ctx.ports.secrets, kServerKeyEntry);
    if (!deleted) co_return deleted.error();  // still signed in for this run
    co_await ctx.state.set_server_key(std::nullopt);
    co_return nullptr;
}

TaskReply app_info(CommandContext& ctx, NoArgs) {
    const auto client = co_await ctx.state.api_client();
    co_return json::to_json(AppInfo{std::string(build::kVersion), client.base_url()});
}

}  // namespace

void register_account_commands(CommandRegistry& registry) {
    registry.add_task<NoArgs>("me", me);
    registry.add_task<NoArgs>("rekey", rekey);
    registry.add_task<NoArgs>("logout", logout);
    registry.add_task<NoArgs>("app_info", app_info);
}

}  // namespace parvel
