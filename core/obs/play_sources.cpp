/*
 * Finds the browser sources in an OBS scene that show the program's play page, and gathers what
 * placing or cropping them needs: channel, settings size, transform, canvas rectangle and
 * visibility. find_play_sources asks over one ObsClient in three rounds: the item list, then two
 * batches. Each batch reply is matched to its request by position, so the order requests are built
 * in must match the order replies are read. play_url_prefixes decides which URLs count,
 * channel_from_source_url reads the ch query value, and source_rect turns an OBS transform into a
 * canvas rectangle.
 */
#include "core/obs/play_sources.hpp"

#include "core/build_settings.hpp"
#include "core/obs/replies.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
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

// A missing key, or a value from_json<double> refuses, gives the fallback; for example, a settings
// object without width gives 800 below.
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

// Requests made outside the coroutines: GCC 12 mishandles braced temporaries inside them.
BatchRequest settings_request(const std::string& input_name) {
    boost::json::object o;
    o.emplace("inputName", input_name);
    return BatchRequest{"GetInputSettings", std::move(o)};
}

BatchRequest item_request(const char* type, std::string_view scene, std::int64_t item_id) {
    return BatchRequest{type, item_address(scene, item_id)};
}

bool has_prefix(std::string_view url, const std::vector<std::string>& prefixes) {
    for (const auto& p : prefixes)
        if (url.starts_with(p)) return true;
    return false;
}

// NaN and below 0 become 0.
double non_negative(double v) { return v > 0 ? v : 0; }

}  // namespace

// The caller's base URL comes first, and each fixed origin is added only if not already present,
// so a base equal to one of them appears once. The prefixes end in "/play?", so a URL such as
// "/playlist?..." does not match.
std::vector<std::string> play_url_prefixes(std::string_view base_url) {
    std::vector<std::string> prefixes{std::string(base_url) + "/play?"};
    // Then the two fixed origins: the build's server and the service's second origin (build settings).
    for (std::string_view origin : {build::kServerOrigin, build::kSecondOrigin}) {
        std::string p = std::string(origin) + "/play?";
        if (std::find(prefixes.begin(), prefixes.end(), p) == prefixes.end()) prefixes.push_back(std::move(p));
    }
    return prefixes;
}

// The query is split here rather than through the URL library's parameter view, which in Boost
// 1.81 reads past the end of an empty query followed by a fragment ("/play?#x").
std::optional<std::string> channel_from_source_url(std::string_view url) {
    // A URL that does not parse as a URI gives none, as does one without a ch parameter.
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    boost::urls::encoding_opts form;
    form.space_as_plus = true;
    // Already checked as percent-encoded text; "&" and "=" never split an escape.
    const auto decode = [&form](std::string_view part) {
        return boost::urls::make_pct_string_view(part)->decode(form);
    };
    // A URL without '?' has no query and the loop never runs; a present but empty query runs once
    // with an empty pair.
    std::string_view query = parsed->encoded_query();
    while (parsed->has_query()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        // The first ch wins. A bare "ch" with no '=' gives an empty channel, not none. For
        // example, "?a=1&ch=foo+bar" gives "foo bar", since '+' decodes to a space.
        if (decode(pair.substr(0, eq)) == "ch")
            return eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// The visible size is the base size less the crop, times the scale. When that is not positive (or
// is NaN), the transform's own width and height are used. The settings size serves as the base
// only when the transform reports no positive source size.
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

    // Bits 1 and 2 put the position at the left or the right edge, and bits 4 and 8 at the top or
    // the bottom; with neither bit of an axis, the position is the centre. For example, alignment
    // 0 with w=480 gives x = position_x - 240.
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

// In three waves, each one batch: the item list; the settings of every browser source; the
// transform and visibility of every own source. The rules are those of asking one at a time.
boost::asio::awaitable<ObsResult<std::vector<PlaySource>>> find_play_sources(ObsClient& client, std::string_view scene,
                                                                            const std::vector<std::string>& prefixes) {
    boost::json::object list_request;
    list_request.emplace("sceneName", scene);
    // A failed list request ends the whole call with its error; failures inside the batches below
    // are handled per item.
    auto list = co_await ask<SceneItemListReply>(client, "GetSceneItemList", std::move(list_request));
    if (!list) co_return list.error();

    // browsers[i] is the item behind settings reply i; the pointers point into list->scene_items,
    // whose size does not change below.
    std::vector<SceneItemEntry*> browsers;
    std::vector<BatchRequest> settings_requests;
    for (auto& item : list->scene_items) {
        // An optional compared with a string is false when empty, so items without an input kind
        // are skipped.
        if (item.input_kind != "browser_source") continue;
        browsers.push_back(&item);
        settings_requests.push_back(settings_request(item.source_name));
    }
    auto settings_replies = co_await client.request_batch(std::move(settings_requests));

    std::vector<PlaySource> sources;
    std::vector<BatchRequest> item_requests;
    for (std::size_t i = 0; i < browsers.size(); ++i) {
        auto& reply = settings_replies[i];
        if (!reply) continue;  // a failed settings request skips the item
        const auto* settings_value = reply->if_contains("inputSettings");
        if (settings_value == nullptr || !settings_value->is_object()) continue;  // an unreadable reply fails it
        const auto& settings = settings_value->get_object();

        const auto* url = settings.if_contains("url");
        // A source whose url is missing, is not a string or matches no prefix is not one of the
        // program's, and is left out without error.
        if (url == nullptr || !url->is_string() || !has_prefix(url->get_string(), prefixes)) continue;
        PlaySource source;
        source.input_name = std::move(browsers[i]->source_name);
        source.channel = channel_from_source_url(url->get_string());
        source.scene_item_id = browsers[i]->scene_item_id;
        source.settings_width = number_or(settings, "width", 800);
        source.settings_height = number_or(settings, "height", 600);
        sources.push_back(std::move(source));
        // Two requests for each kept source, transform then visibility, so source k's replies are
        // at 2k and 2k+1.
        item_requests.push_back(item_request("GetSceneItemTransform", scene, browsers[i]->scene_item_id));
        item_requests.push_back(item_request("GetSceneItemEnabled", scene, browsers[i]->scene_item_id));
    }
    auto item_replies = co_await client.request_batch(std::move(item_requests));

    for (std::size_t k = 0; k < sources.size(); ++k) {
        // A transform that cannot be read fails the whole listing; an unknown visibility is shown.
        auto transform = reply_as<TransformReply>(std::move(item_replies[2 * k]));
        if (!transform) co_return transform.error();
        auto enabled = reply_as<EnabledReply>(std::move(item_replies[2 * k + 1]));
        auto& source = sources[k];
        source.transform = transform->scene_item_transform;
        source.rect = source_rect(source.transform, source.settings_width, source.settings_height);
        source.enabled = enabled ? enabled->scene_item_enabled : true;
    }
    co_return sources;
}

// Keeps the order, so rects[i] belongs to sources[i].
std::vector<CanvasRect> source_rects(std::vector<PlaySource> sources) {
    std::vector<CanvasRect> rects;
    rects.reserve(sources.size());
    for (const auto& s : sources) rects.push_back(s.rect);
    return rects;
}

// Sources without a channel never match, even an empty channel; matches keep their listing order.
std::vector<PlaySource> sources_of_channel(std::vector<PlaySource> sources, std::string_view channel) {
    std::vector<PlaySource> out;
    for (auto& s : sources)
        if (s.channel && *s.channel == channel) out.push_back(std::move(s));
    return out;
}

// The first match in listing order; none when nothing matches.
std::optional<PlaySource> first_source_of_channel(std::vector<PlaySource> sources, std::string_view channel) {
    for (auto& s : sources)
        if (s.channel && *s.channel == channel) return std::move(s);
    return std::nullopt;
}

}  // namespace parvel::obs
