/*
 * Registers the crop commands as tasks. Each awaits the shared API client and passes the server's
 * answer through json_answer, so a signed-out failure reaches the page as unauthorized.
 */
#include "app/commands/crop_commands.hpp"

#include "app/state.hpp"
#include "core/api/channel_calls.hpp"

namespace parvel {
namespace {

// crop is read from the "crop" key as an api::Crop; a missing or unreadable channelId or crop
// refuses the call before the handler runs.
struct CropPutArgs {
    std::string channel_id;
    api::Crop crop;
    PARVEL_JSON_RECORD(CropPutArgs, (channel_id, crop))
};

struct CropDeleteArgs {
    std::string channel_id;
    PARVEL_JSON_RECORD(CropDeleteArgs, (channel_id))
};

TaskReply crops(CommandContext& ctx, NoArgs) {
    const auto client = co_await ctx.state.api_client();
    co_return json_answer(co_await api::crops(client));
}

// The crop is sent as given: four zeros, or more than the whole picture, are the server's business.
TaskReply crop_put(CommandContext& ctx, CropPutArgs args) {
    const auto client = co_await ctx.state.api_client();
    co_return json_answer(co_await api::put_crop(client, args.channel_id, args.crop));
}

TaskReply crop_delete(CommandContext& ctx, CropDeleteArgs args) {
    const auto client = co_await ctx.state.api_client();
    co_return json_answer(co_await api::delete_crop(client, args.channel_id));
}

}  // namespace

void register_crop_commands(CommandRegistry& registry) {
    registry.add_task<NoArgs>("crops", crops);
    registry.add_task<CropPutArgs>("crop_put", crop_put);
    registry.add_task<CropDeleteArgs>("crop_delete", crop_delete);
}

}  // namespace parvel
