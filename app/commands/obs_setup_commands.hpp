#pragma once
// obs_setup_get, obs_setup_save, obs_setup_clear and obs_status: where OBS is, and how it is.
#include "app/command_table.hpp"

namespace parvel {

void register_obs_setup_commands(CommandRegistry& registry);

}  // namespace parvel
