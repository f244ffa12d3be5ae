#pragma once
// obs_add, obs_apply_crop and obs_read_crop: the program's own browser sources in the target scene.
#include "app/command_table.hpp"

namespace parvel {

void register_obs_source_commands(CommandRegistry& registry);

}  // namespace parvel
