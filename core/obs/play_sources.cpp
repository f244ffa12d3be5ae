#include "core/obs/play_sources.hpp"

#include "core/build_settings.hpp"
#include "core/obs/replies.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <cmath>

namespace parvel::obs {
namespace {

struct SceneItemEntry {
    std::int64_t scene_item_id = 0;
    std::string source_name;
    std::optional<std::string> input_kind;
    PARVEL_JSON_RECORD(SceneItemEntry, (scene_item_id, source_name, input_kind))
};
struct SceneItemListReply {
    std::vector<SceneItemEntry> scene_items;
    PARVEL_JSON_RECORD(SceneItemListReply, (scene_items))
};
struct TransformReply {
    ItemTransform scene_item_transform;
    PARVEL_JSON_RECORD(TransformReply, (scene_item_transform))
};
struct EnabledReply {
    bool scene_item_enabled = true;
    PARVEL_JSON_RECORD(EnabledReply, (scene_item_enabled))
};

double number_or(const boost::json::object& o, std::string_view key, double fallback) {
    const auto* v = o.if_contains(key);
    if (v == nullptr) return fallback;
    auto n = json::from_json<double>(*v);
    return n ? *n : fallback;
}

boost::json::object item_address(std::string_view scene, std::int64_t item_id) {
    boost::json::object o;
    o.emplace("sceneName", scene);
    o.emplace("sceneItemId", item_id);
    return o;
}

bool has_prefix(std::string_view url, const std::vector<std::string>& prefixes) {
    for (const auto& p : prefixes)
        if (url.starts_with(p)) return true;
    return false;
}

// NaN and below 0 become 0.
double non_negative(double v) { return v > 0 ? v : 0; }

}  // namespace

std::vector<std::string> play_url_prefixes(std::string_view base_url) {
    std::vector<std::string> prefixes{std::string(base_url) + "/play?"};
    // Then the two fixed origins: the build's server and the service's second origin (build settings).
    for (std::string_view origin : {build::kServerOrigin, build::kSecondOrigin}) {
        std::string p = std::string(origin) + "/play?";
        if (std::find(prefixes.begin(), prefixes.end(), p) == prefixes.end()) prefixes.push_back(std::move(p));
    }
    return prefixes;
}

std::optional<std::string> channel_from_source_url(std::string_view url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    boost::urls::encoding_opts form;
    form.space_as_plus = true;
    for (const auto& param : parsed->params(form))
        if (param.key == "ch") return std::string(param.value);
    return std::nullopt;
}

CanvasRect source_rect(const ItemTransform& t, double settings_width, double settings_height) {
    const bool has_source_size = t.source_width > 0 && t.source_height > 0;
    const double base_w = has_source_size ? t.source_width : settings_width;
    const double base_h = has_source_size ? t.source_height : settings_height;

    const double visible_w = non_negative((base_w - t.crop_left) - t.crop_right);
    const double visible_h = non_negative((base_h - t.crop_top) - t.crop_bottom);

    double w = t.scale_x * visible_w;
    double h = t.scale_y * visible_h;
    if (!(w > 0 && h > 0)) {
        w = t.width;
        h = t.height;
    }

    double x;
    if (t.alignment & 1) x = t.position_x;
    else if (t.alignment & 2) x = t.position_x - w;
    else x = t.position_x - 0.5 * w;

    double y;
    if (t.alignment & 4) y = t.position_y;
    else if (t.alignment & 8) y = t.position_y - h;
    else y = t.position_y - 0.5 * h;

    return {x, y, w, h};
}

boost::asio::awaitable<ObsResult<std::vector<PlaySource>>> find_play_sources(ObsClient& client, std::string_view scene,
                                                                            const std::vector<std::string>& prefixes) {
    boost::json::object list_request;
    list_request.emplace("sceneName", scene);
    auto list = co_await ask<SceneItemListReply>(client, "GetSceneItemList", std::move(list_request));
    if (!list) co_return list.error();

    std::vector<PlaySource> sources;
    for (auto& item : list->scene_items) {
        if (item.input_kind != "browser_source") continue;

        boost::json::object settings_request;
        settings_request.emplace("inputName", item.source_name);
        auto reply = co_await send_request(client, "GetInputSettings", std::move(settings_request));
        if (!reply) continue;
        const auto* settings_value = reply->if_contains("inputSettings");
        if (settings_value == nullptr || !settings_value->is_object()) continue;  // an unreadable reply fails it
        const auto& settings = settings_value->get_object();

        const auto* url = settings.if_contains("url");
        if (url == nullptr || !url->is_string() || !has_prefix(url->get_string(), prefixes)) continue;
        const double settings_w = number_or(settings, "width", 800);
        const double settings_h = number_or(settings, "height", 600);

        auto transform = co_await ask<TransformReply>(client, "GetSceneItemTransform",
                                                      item_address(scene, item.scene_item_id));
        if (!transform) co_return transform.error();

        auto enabled = co_await ask<EnabledReply>(client, "GetSceneItemEnabled", item_address(scene, item.scene_item_id));

        PlaySource source;
        source.rect = source_rect(transform->scene_item_transform, settings_w, settings_h);
        source.input_name = std::move(item.source_name);
        source.channel = channel_from_source_url(url->get_string());
        source.scene_item_id = item.scene_item_id;
        source.transform = transform->scene_item_transform;
        source.settings_width = settings_w;
        source.settings_height = settings_h;
        source.enabled = enabled ? enabled->scene_item_enabled : true;
        sources.push_back(std::move(source));
    }
    co_return sources;
}

std::vector<CanvasRect> source_rects(std::vector<PlaySource> sources) {
    std::vector<CanvasRect> rects;
    rects.reserve(sources.size());
    for (const auto& s : sources) rects.push_back(s.rect);
    return rects;
}

std::vector<PlaySource> sources_of_channel(std::vector<PlaySource> sources, std::string_view channel) {
    std::vector<PlaySource> out;
    for (auto& s : sources)
        if (s.channel && *s.channel == channel) out.push_back(std::move(s));
    return out;
}

std::optional<PlaySource> first_source_of_channel(std::vector<PlaySource> sources, std::string_view channel) {
    for (auto& s : sources)
        if (s.channel && *s.channel == channel) return std::move(s);
    return std::nullopt;
}

}  // namespace parvel::obs
