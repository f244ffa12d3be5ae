#include "app/commands/voice_commands.hpp"

#include "app/command_table.hpp"
#include "app/state.hpp"
#include "core/api/voice_calls.hpp"
#include "core/json/record.hpp"
#include "core/texts.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace parvel {

namespace {

struct VoiceArgs {
    std::string op;
    PARVEL_JSON_RECORD(VoiceArgs, (op))
};

struct VoiceLinkPutArgs {
    std::string channel_id;
    std::string discord_user_id;
    std::optional<std::string> name;
    PARVEL_JSON_RECORD(VoiceLinkPutArgs, (channel_id, discord_user_id, name))
};

struct VoiceLinkDeleteArgs {
    std::string channel_id;
    PARVEL_JSON_RECORD(VoiceLinkDeleteArgs, (channel_id))
};

// Exactly one of the three texts, byte for byte.
std::optional<api::VoiceOp> voice_op(std::string_view op) {
    if (op == "join") return api::VoiceOp::Join;
    if (op == "leave") return api::VoiceOp::Leave;
    if (op == "where") return api::VoiceOp::Where;
    return std::nullopt;
}

// The op is checked before anything else, so an unknown one fails alike signed in or out.
TaskReply voice(CommandContext& ctx, VoiceArgs args) {
    const auto op = voice_op(args.op);
    if (!op) co_return error(texts::kVoiceUnknownOp);
    const auto client = co_await ctx.state.api_client();
    // A VoiceWhere with status "error" is an answer like the others, not a failure.
    co_return json_answer(co_await api::voice(client, *op));
}

TaskReply voice_links(CommandContext& ctx, NoArgs) {
    const auto client = co_await ctx.state.api_client();
    co_return json_answer(co_await api::voice_links(client));
}

TaskReply voice_link_put(CommandContext& ctx, VoiceLinkPutArgs args) {
    const auto client = co_await ctx.state.api_client();
    co_return json_answer(co_await api::put_voice_link(client, args.channel_id, args.discord_user_id, args.name));
}

TaskReply voice_link_delete(CommandContext& ctx, VoiceLinkDeleteArgs args) {
    const auto client = co_await ctx.state.api_client();
    co_return json_answer(co_await api::delete_voice_link(client, args.channel_id));
}

}  // namespace

void register_voice_commands(CommandRegistry& registry) {
    registry.add_task<VoiceArgs>("voice", voice);
    registry.add_task<NoArgs>("voice_links", voice_links);
    registry.add_task<VoiceLinkPutArgs>("voice_link_put", voice_link_put);
    registry.add_task<VoiceLinkDeleteArgs>("voice_link_delete", voice_link_delete);
}

}  // namespace parvel
