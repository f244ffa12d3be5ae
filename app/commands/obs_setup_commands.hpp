#pragma once
// obs_setup_get, obs_setup_save, obs_setup_clear and obs_status: where OBS is, and how it is.
#include "app/command_table.hpp"
#include "core/obs/scene_queries.hpp"

namespace parvel {

// The status as the page reads it: {"obsVersion", "websocketVersion", "scene", "studioMode",
// "canvasWidth", "canvasHeight"}, in this order.
boost::json::value obs_status_json(const obs::ObsStatus& status);

void register_obs_setup_commands(CommandRegistry& registry);

}  // namespace parvel
