/*
 * Registers three task commands. Each takes a copy of the shared API client and answers the
 * server's member list as JSON, or its failure as a CmdError through json_answer.
 */
#include "app/commands/admin_commands.hpp"

#include "app/command_table.hpp"
#include "app/state.hpp"
#include "core/api/member_calls.hpp"
#include "core/json/record.hpp"

#include <string>
#include <vector>

namespace parvel {

namespace {

// Read from the "channelId" key; a missing or unreadable value refuses the call before the handler
// runs.
struct ChannelArgs {
    std::string channel_id;
    PARVEL_JSON_RECORD(ChannelArgs, (channel_id))
};

TaskReply admin_members(CommandContext& ctx, NoArgs) {
    const auto client = co_await ctx.state.api_client();
    co_return json_answer(co_await api::admin_members(client));
}

TaskReply admin_add(CommandContext& ctx, ChannelArgs args) {
    const auto client = co_await ctx.state.api_client();
    co_return json_answer(co_await api::admin_add(client, args.channel_id));
}

TaskReply admin_remove(CommandContext& ctx, ChannelArgs args) {
    const auto client = co_await ctx.state.api_client();
    co_return json_answer(co_await api::admin_remove(client, args.channel_id));
}

}  // namespace

void register_admin_commands(CommandRegistry& registry) {
    registry.add_task<NoArgs>("admin_members", admin_members);
    registry.add_task<ChannelArgs>("admin_add", admin_add);
    registry.add_task<ChannelArgs>("admin_remove", admin_remove);
}

}  // namespace parvel
