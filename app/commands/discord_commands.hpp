#pragma once
// Linking a Discord account through the browser (discord_link) and forgetting the link
// (discord_unlink). The link lives on the server; nothing is kept on this PC.
namespace parvel {

class CommandRegistry;

void register_discord_commands(CommandRegistry& registry);

}  // namespace parvel
