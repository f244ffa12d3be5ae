#include "app/commands/registry.hpp"

#include "app/commands/account.hpp"
#include "app/commands/open_link.hpp"
#include "app/commands/signin.hpp"

namespace parvel {

const CommandRegistry& registered_commands() {
    static const CommandRegistry registry = [] {
        CommandRegistry r;
        // One line per module of commands, e.g. register_account_commands(r);
        register_account_commands(r);
        register_open_link_command(r);
        register_signin_commands(r);
        return r;
    }();
    return registry;
}

}  // namespace parvel
