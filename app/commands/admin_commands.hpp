#pragma once
// The allow list of channels that may sign in: read it, add a channel, remove one. The server
// decides whether the account may; every answer is the whole list as the server holds it.
namespace parvel {

class CommandRegistry;

void register_admin_commands(CommandRegistry& registry);

}  // namespace parvel
