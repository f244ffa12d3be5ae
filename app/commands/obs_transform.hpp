#pragma once
// Setting a source's place on the canvas, shared by obs_add and obs_apply_crop.
#include "core/obs/client.hpp"
#include "core/obs/geometry.hpp"
#include "core/obs/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace parvel {

// SetSceneItemTransform with the top-left position, one scale for both directions and alignment
// 5 (left + top), each number rounded to single precision as OBS keeps it, and the four crop keys
// only when the transform carries a crop. Rotation and bounds are left as OBS has them.
boost::asio::awaitable<obs::ObsResult<void>> set_source_transform(obs::ObsClient& client, const std::string& scene,
                                                                  std::int64_t scene_item_id,
                                                                  const obs::SourceTransform& transform);

}  // namespace parvel
