/*
 * Builds the OBS requests that add a browser source to a scene and move a source on the canvas.
 * create_browser_source retries CreateInput with numbered names until one is free, then reads the
 * new scene item id from the reply. set_source_transform first rounds its numbers to single
 * precision, then checks them against the ranges OBS takes, and only after that sends
 * SetSceneItemTransform. Neither function keeps state between calls.
 */
#include "core/obs/scene_changes.hpp"

#include "core/obs/replies.hpp"

#include <boost/json/object.hpp>

#include <cmath>

namespace parvel::obs {
namespace {

// The part of a CreateInput reply that is kept: the item id the new input got in the scene.
struct CreateInputReply {
    std::int64_t scene_item_id = 0;
    PARVEL_JSON_RECORD(CreateInputReply, (scene_item_id))
};

// Rounds through float, as OBS stores transform numbers: 0.1 becomes 0.100000001490116, and a
// value past the float range comes back infinite.
double single(double v) { return static_cast<double>(static_cast<float>(v)); }

// What OBS takes in a transform: positions within 90001 of the origin and crops up to 100000.
constexpr double kMaxPosition = 90001;
constexpr std::uint32_t kMaxCrop = 100000;

// NaN and infinity fail isfinite; 90001 itself passes, 90001.5 does not.
bool is_position(double v) { return std::isfinite(v) && std::abs(v) <= kMaxPosition; }

// The numbers already rounded to single precision: one beyond its range has become infinite (or
// NaN), which would go out as a text OBS cannot read.
bool is_sendable(double x, double y, double scale, const std::optional<Crop>& crop) {
    if (!is_position(x) || !is_position(y) || !std::isfinite(scale)) return false;
    // No crop passes, since the crop keys are then left out of the request.
    return !crop || (crop->left <= kMaxCrop && crop->top <= kMaxCrop && crop->right <= kMaxCrop &&
                     crop->bottom <= kMaxCrop);
}

// The size is fixed and not taken from the canvas; reroute_audio carries the sound flag.
boost::json::object browser_settings(const BrowserSource& source) {
    boost::json::object settings;
    settings["url"] = source.url;
    settings["width"] = 1920;
    settings["height"] = 1080;
    settings["reroute_audio"] = source.sound;
    return settings;
}

}  // namespace

boost::asio::awaitable<ObsResult<CreatedSource>> create_browser_source(ObsClient& client, const std::string& scene,
                                                                      const std::string& base_name,
                                                                      const BrowserSource& source) {
    // Built once, then copied into each attempt's request.
    const auto settings = browser_settings(source);
    for (int n = 1; n <= kInputNamesTried; ++n) {
        // n = 1 tries the base name as given; n = 3 tries "Play 3" for base "Play".
        std::string name = n == 1 ? base_name : base_name + " " + std::to_string(n);
        boost::json::object data;
        data["sceneName"] = scene;
        data["inputName"] = name;
        data["inputKind"] = "browser_source";
        data["inputSettings"] = settings;
        data["sceneItemEnabled"] = true;
        auto reply = co_await client.request("CreateInput", std::move(data));
        if (!reply) {
            const auto& failure = reply.error();
            // A transport failure or any other status code ends the search at once, mapped like
            // any failed request.
            if (failure.kind == ClientFailure::Kind::Status && failure.code == kStatusResourceAlreadyExists) continue;
            co_return map_obs_error(failure);
        }
        // The raw ClientFailure is needed above, so the reply is decoded here rather than through
        // reply_as; one that does not decode counts as undecodable.
        auto item = json::from_json<CreateInputReply>(*reply);
        if (!item) co_return ObsError::connect(kUndecodableReply);
        co_return CreatedSource{std::move(name), item->scene_item_id};
    }
    // Reached only after the twentieth name was also taken.
    co_return ObsError::too_many_same_name();
}

boost::asio::awaitable<ObsResult<void>> set_source_transform(ObsClient& client, const std::string& scene,
                                                             std::int64_t scene_item_id,
                                                             const SourceTransform& transform) {
    // Rounded before the check, so the check sees the very numbers OBS would receive.
    const double x = single(transform.x), y = single(transform.y), scale = single(transform.scale);
    // Refused here as OBS refuses a field out of range, rather than sent.
    if (!is_sendable(x, y, scale, transform.crop))
        co_return ObsError::request(request_status_name(kStatusRequestFieldOutOfRange));
    boost::json::object t;
    t["positionX"] = x;
    t["positionY"] = y;
    t["scaleX"] = scale;
    t["scaleY"] = scale;
    // 5 is left (1) plus top (4), so positionX and positionY place the item's top-left corner.
    t["alignment"] = 5;
    // Without a crop, no crop keys go out at all.
    if (transform.crop) {
        t["cropLeft"] = transform.crop->left;
        t["cropTop"] = transform.crop->top;
        t["cropRight"] = transform.crop->right;
        t["cropBottom"] = transform.crop->bottom;
    }
    boost::json::object data;
    data["sceneName"] = scene;
    data["sceneItemId"] = scene_item_id;
    data["sceneItemTransform"] = std::move(t);
    auto reply = co_await send_request(client, "SetSceneItemTransform", std::move(data));
    // send_request has already mapped the failure; the body of a successful reply is not read.
    if (!reply) co_return reply.error();
    co_return ObsResult<void>();
}

}  // namespace parvel::obs
