#pragma once
// What the OBS commands change in a scene: a new browser source under the first free name of its
// series, and a source's place on the canvas.
#include "core/obs/client.hpp"
#include "core/obs/geometry.hpp"
#include "core/obs/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace parvel::obs {

// A browser source showing `url` at 1920 x 1080, its sound routed into OBS when `sound` is on.
struct BrowserSource {
    std::string url;
    bool sound = false;
};

struct CreatedSource {
    std::string input_name;  // the name OBS accepted
    std::int64_t scene_item_id = 0;
};

// Input names tried for one new source: the base name, then " 2" up to " 20" after it.
inline constexpr int kInputNamesTried = 20;

// CreateInput in `scene` under the first name of the series that OBS does not already have: only
// "already exists" moves on to the next name; when all are taken, TooManySameName.
boost::asio::awaitable<ObsResult<CreatedSource>> create_browser_source(ObsClient& client, const std::string& scene,
                                                                      const std::string& base_name,
                                                                      const BrowserSource& source);

// SetSceneItemTransform with the top-left position, one scale for both directions and alignment
// 5 (left + top), each number rounded to single precision as OBS keeps it, and the four crop keys
// only when the transform carries a crop. Rotation and bounds are left as OBS has them. A number
// OBS would refuse or could not read (beyond single precision, a position past 90001, a crop past
// 100000) is not sent: the request fails with RequestFieldOutOfRange.
boost::asio::awaitable<ObsResult<void>> set_source_transform(ObsClient& client, const std::string& scene,
                                                             std::int64_t scene_item_id,
                                                             const SourceTransform& transform);

}  // namespace parvel::obs
