#pragma once
// crops, crop_put and crop_delete: the per-channel crops, kept only on the Parvel server. Each
// answers the whole map the server returns.
#include "app/command_table.hpp"

namespace parvel {

void register_crop_commands(CommandRegistry& registry);

}  // namespace parvel
