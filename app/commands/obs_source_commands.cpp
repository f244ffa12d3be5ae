#include "app/commands/obs_source_commands.hpp"

#include "app/obs_slot.hpp"
#include "app/state.hpp"
#include "core/api/urls.hpp"
#include "core/obs/geometry.hpp"
#include "core/obs/play_sources.hpp"
#include "core/obs/scene_changes.hpp"
#include "core/obs/scene_queries.hpp"
#include "core/support/unicode.hpp"
#include "core/support/utf8.hpp"
#include "core/texts.hpp"

#include <boost/json/object.hpp>

namespace parvel {
namespace {

using api::Crop;

struct ObsAddArgs {
    std::string channel_id;
    std::string channel_name;
    std::string quality;
    bool sound = false;
    std::optional<Crop> crop;
    PARVEL_JSON_RECORD(ObsAddArgs, (channel_id, channel_name, quality, sound, crop))
};

struct ObsAddResult {
    std::string scene;
    std::string input_name;
    std::uint64_t slot = 0;
    bool cropped = false;
    PARVEL_JSON_RECORD(ObsAddResult, (scene, input_name, slot, cropped))
};

struct ApplyCropArgs {
    std::string channel_id;
    Crop crop;
    PARVEL_JSON_RECORD(ApplyCropArgs, (channel_id, crop))
};

struct ReadCropArgs {
    std::string channel_id;
    PARVEL_JSON_RECORD(ReadCropArgs, (channel_id))
};

struct ObsApplyCropResult {
    std::string scene;
    std::uint64_t count = 0;
    PARVEL_JSON_RECORD(ObsApplyCropResult, (scene, count))
};

struct ObsReadCropResult {
    std::string scene;
    bool found = false;
    std::optional<Crop> crop;
    PARVEL_JSON_RECORD(ObsReadCropResult, (scene, found, crop))
};

bool is_quality(std::string_view q) { return q == "480" || q == "720" || q == "1080"; }

// The channel name without white space at its ends, or else the first 8 characters of the id.
std::string display_name(std::string_view channel_name, std::string_view channel_id) {
    const std::string_view trimmed = trim_unicode_space(channel_name);
    if (!trimmed.empty()) return std::string(trimmed);
    std::size_t end = 0;
    for (int i = 0; i < 8 && end < channel_id.size(); ++i) utf8_next(channel_id, end);
    return std::string(channel_id.substr(0, end));
}

// What obs_add puts into OBS.
struct NewSource {
    std::string base_name;  // "방송 - " and the display name
    obs::BrowserSource browser;  // the play URL and the sound
    std::optional<Crop> crop;
    std::vector<std::string> prefixes;  // of the program's own sources
};

// The steps in OBS: the target scene and the canvas in one batch, the own sources in their waves,
// the first free cell worked out here, then the new input and its transform one request each.
async::Task<obs::ObsResult<ObsAddResult>> put_into_scene(obs::ObsClient& client, const NewSource& source) {
    auto view = co_await obs::read_scene_view(client, true);
    if (!view) co_return view.error();
    auto& scene = view->scene;
    auto sources = co_await obs::find_play_sources(client, scene, source.prefixes);
    if (!sources) co_return sources.error();
    // Every own source counts, whatever its channel and whether it is shown.
    const auto rects = obs::source_rects(std::move(*sources));
    const auto place = obs::place_new_source(view->canvas.width, view->canvas.height, rects, source.crop);

    auto created = co_await obs::create_browser_source(client, scene, source.base_name, source.browser);
    if (!created) co_return created.error();

    // A refused transform fails the command; the new source stays in OBS as it was created.
    auto placed = co_await obs::set_source_transform(client, scene, created->scene_item_id, place.transform);
    if (!placed) co_return placed.error();
    co_return ObsAddResult{std::move(scene), std::move(created->input_name), place.index + 1,
                           place.transform.crop.has_value()};
}

TaskReply obs_add(CommandContext& ctx, ObsAddArgs args) {
    if (!is_quality(args.quality)) co_return error(texts::kObsAddBadQuality);
    const auto api = co_await ctx.state.api_client();
    if (!api.server_key()) co_return CmdError::from_api(api::ApiError::not_logged_in());
    NewSource source;
    source.browser.url = api::play_url(api.base_url(), *api.server_key(), args.channel_id, args.quality, args.sound);
    const std::string name = display_name(args.channel_name, args.channel_id);

    {
        // Stored before OBS is reached, so they stay even when the rest fails; a failed write
        // only costs the file, the new values stay in memory. Unchanged values leave the file be.
        auto settings = co_await ctx.state.lock_settings();
        if (settings->quality != args.quality || settings->sound != args.sound) {
            settings->quality = args.quality;
            settings->sound = args.sound;
            (void)save_settings(*settings, ctx.state.settings_path);
        }
    }

    auto held = co_await obs_connection(ctx.state, ctx.ports.secrets);
    if (!held) co_return held.error();
    source.base_name = texts::kObsAddInputPrefix + name;
    source.browser.sound = args.sound;
    source.crop = args.crop;
    source.prefixes = obs::play_url_prefixes(api.base_url());
    auto added = co_await held->run(put_into_scene(held->client(), source));
    if (!added) co_return CmdError::from_obs(added.error());
    co_return json::to_json(*added);
}

// The target scene and the channel's own sources in it, in OBS's listing order.
struct ChannelSources {
    std::string scene;
    double canvas_width = 0;
    std::vector<obs::PlaySource> sources;
};

async::Task<obs::ObsResult<ChannelSources>> channel_sources(obs::ObsClient& client, const std::string& base_url,
                                                            const std::string& channel_id, bool with_canvas) {
    const auto prefixes = obs::play_url_prefixes(base_url);
    ChannelSources out;
    auto view = co_await obs::read_scene_view(client, with_canvas);
    if (!view) co_return view.error();
    out.scene = std::move(view->scene);
    out.canvas_width = view->canvas.width;
    auto sources = co_await obs::find_play_sources(client, out.scene, prefixes);
    if (!sources) co_return sources.error();
    out.sources = obs::sources_of_channel(std::move(*sources), channel_id);
    co_return out;
}

// Every own source of the channel in the target scene, re-fitted to the crop one after the other;
// the first refusal stops there, and the sources already changed keep their new transform.
async::Task<obs::ObsResult<ObsApplyCropResult>> apply_crop(obs::ObsClient& client, const std::string& base_url,
                                                            const ApplyCropArgs& args) {
    auto found = co_await channel_sources(client, base_url, args.channel_id, true);
    if (!found) co_return found.error();
    for (const auto& s : found->sources) {
        const auto t = obs::crop_transform(found->canvas_width, s.rect, s.settings_width, s.settings_height, args.crop);
        auto placed = co_await obs::set_source_transform(client, found->scene, s.scene_item_id, t);
        if (!placed) co_return placed.error();
    }
    co_return ObsApplyCropResult{std::move(found->scene), found->sources.size()};
}

TaskReply obs_apply_crop(CommandContext& ctx, ApplyCropArgs args) {
    const auto api = co_await ctx.state.api_client();  // only for its base URL: no server key needed
    auto held = co_await obs_connection(ctx.state, ctx.ports.secrets);
    if (!held) co_return held.error();
    auto applied = co_await held->run(apply_crop(held->client(), api.base_url(), args));
    if (!applied) co_return CmdError::from_obs(applied.error());
    co_return json::to_json(*applied);
}

// The OBS crop of a source of the given settings size in 1920 x 1080 reference units; none when
// it cannot be converted, is not cut at all, or would leave less than 16 units either way.
std::optional<Crop> reference_crop(const obs::PlaySource& s) {
    const double sw = s.settings_width, sh = s.settings_height;
    if (sw <= 0 || sh <= 0) return std::nullopt;
    const double fx = 1920 / sw, fy = 1080 / sh;
    const auto& t = s.transform;
    const Crop c{obs::round_to_u32(t.crop_left * fx), obs::round_to_u32(t.crop_top * fy),
                 obs::round_to_u32(t.crop_right * fx), obs::round_to_u32(t.crop_bottom * fy)};
    if (c == Crop{}) return std::nullopt;
    if (std::uint64_t{c.left} + c.right > 1904 || std::uint64_t{c.top} + c.bottom > 1064) return std::nullopt;
    return c;
}

TaskReply obs_read_crop(CommandContext& ctx, ReadCropArgs args) {
    const auto api = co_await ctx.state.api_client();
    auto held = co_await obs_connection(ctx.state, ctx.ports.secrets);
    if (!held) co_return held.error();
    auto found = co_await held->run(channel_sources(held->client(), api.base_url(), args.channel_id, false));
    if (!found) co_return CmdError::from_obs(found.error());
    ObsReadCropResult out{std::move(found->scene), false, std::nullopt};
    if (!found->sources.empty()) {
        out.found = true;
        out.crop = reference_crop(found->sources.front());
    }
    co_return json::to_json(out);
}

}  // namespace

void register_obs_source_commands(CommandRegistry& registry) {
    registry.add_task<ObsAddArgs>("obs_add", obs_add);
    registry.add_task<ApplyCropArgs>("obs_apply_crop", obs_apply_crop);
    registry.add_task<ReadCropArgs>("obs_read_crop", obs_read_crop);
}

}  // namespace parvel
