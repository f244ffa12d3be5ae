#pragma once
// What the OBS commands ask OBS afresh each time: the scene to work on, the canvas size and the
// status record, over a connection the caller holds.
#include "core/obs/client.hpp"
#include "core/obs/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace parvel::obs {

struct CanvasSize {
    double width = 0, height = 0;
    friend bool operator==(const CanvasSize&, const CanvasSize&) = default;
};

// The status shown by the page.
struct ObsStatus {
    std::string obs_version;
    std::string websocket_version;
    std::string scene;
    bool studio_mode = false;
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    friend bool operator==(const ObsStatus&, const ObsStatus&) = default;
};

// One GetVersion within `limit`; its contents are not looked at.
boost::asio::awaitable<ObsResult<void>> ping_obs(ObsClient& client,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(3));

// The preview scene while studio mode is on, else the program scene.
boost::asio::awaitable<ObsResult<std::string>> target_scene(ObsClient& client);

// The target scene and, when asked, the placement canvas (0 reads as 1920 x 1080, each on its own),
// in one batch (studio mode, both current scenes, the video settings); each failure is the one the
// requests one at a time would give.
struct SceneView {
    std::string scene;
    CanvasSize canvas;  // 0 x 0 when not asked for
};
boost::asio::awaitable<ObsResult<SceneView>> read_scene_view(ObsClient& client, bool with_canvas);

// GetVersion, GetStudioModeEnabled, target_scene, GetVideoSettings (0 stays 0 here).
boost::asio::awaitable<ObsResult<ObsStatus>> read_obs_status(ObsClient& client);

}  // namespace parvel::obs
