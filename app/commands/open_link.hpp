#pragma once
// open_link: opens a link of Discord or CHZZK in the user's browser (window thread).
#include "app/command_table.hpp"
#include "app/platform_ports.hpp"

#include <boost/json/value.hpp>

#include <string>

namespace parvel {

CommandReply open_link(UrlOpener& opener, const std::string& url);

void register_open_link_command(CommandRegistry& registry);

}  // namespace parvel
