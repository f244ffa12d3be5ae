#pragma once
// The account once signed in: me, rekey, logout, app_info.
#include "core/json/record.hpp"

#include <string>

namespace parvel {

class CommandRegistry;

void register_account_commands(CommandRegistry& registry);

// The answer of app_info.
struct AppInfo {
    std::string version;  // the program's version, e.g. "0.2.2"
    std::string server;   // the server's origin, no trailing "/"
    PARVEL_JSON_RECORD(AppInfo, (version, server))
};

}  // namespace parvel
