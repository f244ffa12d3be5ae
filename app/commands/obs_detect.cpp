/*
 * Turns what obs::detect_obs_config finds into the obs_detect reply, run as a window command with
 * no arguments.
 */
#include "app/commands/obs_detect.hpp"

#include "app/command_table.hpp"

#include <boost/json/object.hpp>

namespace parvel {

boost::json::value obs_detect_result(const std::optional<obs::ObsDodidConfig>& config) {
    // Nothing found answers JSON null, not an error.
    if (!config) return nullptr;
    boost::json::object o;
    o.reserve(5);
    o.emplace("enabled", config->enabled);
    o.emplace("port", config->port);
    o.emplace("authRequired", config->auth_required);
    // Only whether a password exists goes out.
    o.emplace("hasPassword", config->password.has_value());
    o.emplace("source", config->source);
    return o;
}

CommandReply obs_detect() { return obs_detect_result(obs::detect_obs_config()); }

void register_obs_detect_command(CommandRegistry& registry) {
    registry.add_window<NoArgs>("obs_detect", [](CommandContext&, const NoArgs&) { return obs_detect(); });
}

}  // namespace parvel
