#pragma once
// Sign-in through the system browser (login), restoring the stored key at start (session), and
// ending a pending browser wait (cancel_wait).
#include <string>
#include <string_view>

namespace parvel {

class CommandRegistry;

void register_signin_commands(CommandRegistry& registry);

// The host of an absolute web address as browsers read it, or "" when there is none.
std::string url_host(std::string_view url);

}  // namespace parvel
