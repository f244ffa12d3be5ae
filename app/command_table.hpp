#pragma once
// Routes the page's calls to the command handlers. Transport-neutral: the web view bridge,
// parvel-invoke and the tests all call dispatch().
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <functional>
#include <string_view>

namespace parvel {

class AppState;
struct PlatformPorts;

// Everything a handler may use besides its arguments.
struct CommandContext {
    AppState& state;
    PlatformPorts& ports;
};

// How one call is answered, exactly once. `resolved` false means a rejection: the value is then a
// CmdError object or a plain JSON string (the bridge's own refusals). May be called on any thread:
// window-thread commands answer inside dispatch(), task commands from a worker thread.
using ReplyFn = std::function<void(bool resolved, boost::json::value)>;

// Routes one call. A name that is not a command is rejected with "Command <name> not found".
// Returns whether the name was a command.
bool dispatch(CommandContext& ctx, std::string_view name, boost::json::object args, ReplyFn reply);

}  // namespace parvel
