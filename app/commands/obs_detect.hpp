#pragma once
// obs_detect: what OBS's own configuration files on this PC say about its websocket server
// (window thread; no lock, no setting read). Never fails.
#include "app/command_table.hpp"
#include "core/obs/discovery.hpp"

#include <boost/json/value.hpp>

namespace parvel {

// null, or {enabled, port, authRequired, hasPassword, source}; never the password itself.
boost::json::value obs_detect_result(const std::optional<obs::ObsDodidConfig>& config);

CommandReply obs_detect();

void register_obs_detect_command(CommandRegistry& registry);

}  // namespace parvel
