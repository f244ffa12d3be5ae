#pragma once
// The one place that collects every command handler of the program. Each module of commands adds
// one `register_..._commands(CommandRegistry&)` call to registered_commands().
#include "app/command_table.hpp"

namespace parvel {

// Built on first use and never changed afterwards.
const CommandRegistry& registered_commands();

}  // namespace parvel
