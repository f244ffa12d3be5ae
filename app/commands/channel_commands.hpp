#pragma once
// search, live, play_url and prefs: a channel the streamer wants to put into OBS, and the stream
// preferences the page preselects.
#include "app/command_table.hpp"

namespace parvel {

void register_channel_commands(CommandRegistry& registry);

}  // namespace parvel
