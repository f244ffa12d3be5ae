/*
 * Asks OBS for the scene the commands should act on, the canvas size and a status record, decoding
 * only the fields each reply needs. target_scene and read_obs_status send their requests one after
 * another, and each failure stops the chain. read_scene_view sends the same questions as one
 * batch, reads the replies by position, and checks them in the order the single requests would
 * have failed. Older obs-websocket replies name the scene under different keys, so scene_name_of
 * accepts either.
 */
#include "core/obs/scene_queries.hpp"

#include "core/obs/replies.hpp"
#include "core/support/semantic_version.hpp"

#include <boost/json/object.hpp>

namespace parvel::obs {
namespace {

struct VersionReply {
    std::string obs_version;
    std::string obs_web_socket_version;
    PARVEL_JSON_RECORD(VersionReply, (obs_version, obs_web_socket_version))
};

struct StudioModeReply {
    bool studio_mode_enabled = false;
    PARVEL_JSON_RECORD(StudioModeReply, (studio_mode_enabled))
};

struct VideoSettingsReply {
    std::uint32_t base_width = 0;
    std::uint32_t base_height = 0;
    PARVEL_JSON_RECORD(VideoSettingsReply, (base_width, base_height))
};

// obs-websocket before 5.4 names the scene only in currentProgramSceneName/currentPreviewSceneName.
ObsResult<std::string> scene_name_of(ObsClient::Reply reply, std::string_view older_key) {
    if (!reply) return map_obs_error(reply.error());
    // sceneName is tried first; a key that is missing or not a string falls through to the next
    // one.
    for (std::string_view key : {std::string_view("sceneName"), older_key}) {
        if (const auto* v = reply->if_contains(key); v && v->is_string()) return std::string(v->get_string());
    }
    // When neither key gives a string, the reply counts as undecodable, like a malformed one.
    return ObsError::connect(kUndecodableReply);
}

boost::asio::awaitable<ObsResult<std::string>> scene_name(ObsClient& client, std::string_view type,
                                                          std::string_view older_key) {
    auto reply = co_await client.request(type);
    co_return scene_name_of(std::move(reply), older_key);
}

// Made outside the coroutines: GCC 12 mishandles braced temporaries inside them.
std::vector<BatchRequest> scene_view_requests(bool with_canvas) {
    // The order fixes the indices read_scene_view uses: 0 studio mode, 1 program scene, 2 preview
    // scene, 3 video settings.
    std::vector<BatchRequest> requests;
    for (const char* type : {"GetStudioModeEnabled", "GetCurrentProgramScene", "GetCurrentPreviewScene"})
        requests.push_back(BatchRequest{type, {}});
    if (with_canvas) requests.push_back(BatchRequest{"GetVideoSettings", {}});
    return requests;
}

// The canvas for placement: 0 reads as 1920 x 1080, each on its own.
CanvasSize placement_canvas(const VideoSettingsReply& video) {
    // A base of 0 x 720 gives 1920 x 720.
    return {video.base_width == 0 ? 1920.0 : static_cast<double>(video.base_width),
            video.base_height == 0 ? 1080.0 : static_cast<double>(video.base_height)};
}

}  // namespace


boost::asio::awaitable<ObsResult<void>> ping_obs(ObsClient& client, std::chrono::milliseconds limit) {
    // Arguments are named first: GCC 12 mishandles braced temporaries inside co_await expressions.
    boost::json::object no_data;
    // Any reply counts as success; only a request that fails is an error.
    auto reply = co_await client.request("GetVersion", std::move(no_data), limit);
    if (!reply) co_return map_obs_error(reply.error());
    co_return ObsResult<void>{};
}

boost::asio::awaitable<ObsResult<std::string>> target_scene(ObsClient& client) {
    auto studio = co_await ask<StudioModeReply>(client, "GetStudioModeEnabled");
    if (!studio) co_return studio.error();
    // Two requests in sequence: the studio-mode answer decides which current-scene request is
    // sent.
    if (studio->studio_mode_enabled)
        co_return co_await scene_name(client, "GetCurrentPreviewScene", "currentPreviewSceneName");
    co_return co_await scene_name(client, "GetCurrentProgramScene", "currentProgramSceneName");
}

boost::asio::awaitable<ObsResult<SceneView>> read_scene_view(ObsClient& client, bool with_canvas) {
    // Every request goes out, even though the first reply will decide that only one of the scene
    // replies is needed.
    auto replies = co_await client.request_batch(scene_view_requests(with_canvas));

    // Read in the order the requests one by one would fail: studio mode, its scene, the canvas.
    auto studio = reply_as<StudioModeReply>(std::move(replies[0]));
    if (!studio) co_return studio.error();
    // Only the scene reply matching the mode is read; a failure in the other one does not matter.
    auto scene = studio->studio_mode_enabled ? scene_name_of(std::move(replies[2]), "currentPreviewSceneName")
                                             : scene_name_of(std::move(replies[1]), "currentProgramSceneName");
    if (!scene) co_return scene.error();
    SceneView view{std::move(*scene), {}};
    if (with_canvas) {
        // Index 3 exists only when with_canvas added GetVideoSettings.
        auto video = reply_as<VideoSettingsReply>(std::move(replies[3]));
        if (!video) co_return video.error();
        view.canvas = placement_canvas(*video);
    }
    co_return view;
}

boost::asio::awaitable<ObsResult<ObsStatus>> read_obs_status(ObsClient& client) {
    auto version = co_await ask<VersionReply>(client, "GetVersion");
    if (!version) co_return version.error();
    // A decoded reply whose versions are not semantic versions is treated as undecodable, the same
    // failure as a missing field.
    if (!is_semantic_version(version->obs_version) || !is_semantic_version(version->obs_web_socket_version))
        co_return ObsError::connect(kUndecodableReply);

    // The studio_mode in the result comes from this reply; target_scene asks again on its own.
    auto studio = co_await ask<StudioModeReply>(client, "GetStudioModeEnabled");
    if (!studio) co_return studio.error();

    auto scene = co_await target_scene(client);
    if (!scene) co_return scene.error();

    auto video = co_await ask<VideoSettingsReply>(client, "GetVideoSettings");
    if (!video) co_return video.error();

    // The canvas size is passed raw, so 0 stays 0 here, unlike in placement_canvas.
    co_return ObsStatus{std::move(version->obs_version),
                        std::move(version->obs_web_socket_version),
                        std::move(*scene),
                        studio->studio_mode_enabled,
                        video->base_width,
                        video->base_height};
}

}  // namespace parvel::obs
