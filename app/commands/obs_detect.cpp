#include "app/commands/obs_detect.hpp"

#include "app/command_table.hpp"
#include "core/obs/discovery.hpp"

namespace parvel {

CmdResult<boost::json::value> obs_detect() { return obs::obs_detect_result(obs::detect_obs_config()); }

void register_obs_detect_command(CommandRegistry& registry) {
    registry.add_window<NoArgs>("obs_detect", [](CommandContext&, const NoArgs&) { return obs_detect(); });
}

}  // namespace parvel
