/*
 * Builds the single command table by running each module's register function on it once.
 */
#include "app/commands/registry.hpp"

#include "app/commands/account.hpp"
#include "app/commands/admin_commands.hpp"
#include "app/commands/channel_commands.hpp"
#include "app/commands/crop_commands.hpp"
#include "app/commands/discord_commands.hpp"
#include "app/commands/obs_detect.hpp"
#include "app/commands/obs_setup_commands.hpp"
#include "app/commands/obs_source_commands.hpp"
#include "app/commands/open_link.hpp"
#include "app/commands/signin.hpp"
#include "app/commands/voice_commands.hpp"

namespace parvel {

const CommandRegistry& registered_commands() {
    // The lambda runs on the first call only; C++ makes this static initialization thread-safe, so
    // concurrent first calls share one build.
    static const CommandRegistry registry = [] {
        CommandRegistry r;
        // One line per module of commands, e.g. register_account_commands(r);
        register_account_commands(r);
        register_open_link_command(r);
        register_signin_commands(r);
        register_channel_commands(r);
        register_crop_commands(r);
        register_obs_setup_commands(r);
        register_obs_source_commands(r);
        register_discord_commands(r);
        register_voice_commands(r);
        register_admin_commands(r);
        register_obs_detect_command(r);
        return r;
    }();
    // Every call returns a const reference to that same table.
    return registry;
}

}  // namespace parvel
