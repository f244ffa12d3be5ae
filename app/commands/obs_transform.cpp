/*
 * Builds one SetSceneItemTransform request for a scene item and sends it with obs::send_request,
 * keeping only whether it succeeded.
 */
#include "app/commands/obs_transform.hpp"

#include "core/obs/replies.hpp"

#include <boost/json/object.hpp>

namespace parvel {
namespace {

// Rounds through float: 0.1 becomes 0.100000001490116..., the value a float holds.
double single(double v) { return static_cast<double>(static_cast<float>(v)); }

}  // namespace

boost::asio::awaitable<obs::ObsResult<void>> set_source_transform(obs::ObsClient& client, const std::string& scene,
                                                                  std::int64_t scene_item_id,
                                                                  const obs::SourceTransform& transform) {
    boost::json::object t;
    t["positionX"] = single(transform.x);
    t["positionY"] = single(transform.y);
    // One scale on both axes keeps the source's aspect ratio.
    t["scaleX"] = single(transform.scale);
    t["scaleY"] = single(transform.scale);
    t["alignment"] = 5;
    // Without a crop the keys are left out entirely, not sent as zeros.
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
    auto reply = co_await obs::send_request(client, "SetSceneItemTransform", std::move(data));
    // The reply's body is not used.
    if (!reply) co_return reply.error();
    co_return obs::ObsResult<void>();
}

}  // namespace parvel
