#pragma once
// The server's Discord bot in the user's voice channel (voice) and the voice links that tell the
// server which Discord user speaks for which guest channel (voice_links, voice_link_put,
// voice_link_delete).
namespace parvel {

class CommandRegistry;

void register_voice_commands(CommandRegistry& registry);

}  // namespace parvel
