#pragma once
// Routes the page's calls to the command handlers. Transport-neutral: the web view bridge,
// parvel-invoke and the tests all call dispatch().
//
// Each app/commands/*.cpp registers its handlers in one call (see app/commands/registry.hpp); the
// registration names the command and its side of the thread split. A name that is not registered
// answers command_not_found_text().
// A handler names its arguments with a record type (PARVEL_JSON_RECORD): each member is read from
// the argument object by its camelCase key, before the handler runs.
#include "app/cmd_error.hpp"
#include "core/api/api_error.hpp"
#include "core/async/runtime.hpp"
#include "core/json/record.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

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

// What a command's handler answers, and what a task command's handler returns.
using CommandReply = CmdResult<boost::json::value>;
using TaskReply = async::Task<CommandReply>;

// Window-thread commands run at once inside dispatch(); the others run as detached tasks.
enum class RunsOn { WindowThread, Task };

struct CommandInfo {
    std::string_view name;
    RunsOn runs_on;
};

// The rejection of a call to a name no one serves, from the command table and the bridge alike.
std::string command_not_found_text(std::string_view name);

// A handler without arguments from the page.
struct NoArgs {
    PARVEL_JSON_RECORD(NoArgs, ())
};

// The bridge's refusal of a call whose argument `key` is missing or unreadable.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);

// Reads a handler's arguments; the refusal text names the first member that fails, in declaration
// order. An optional member reads a missing key and null alike; keys no member names are ignored.
template <json::Record Args>
boost::system::result<Args, std::string> bind_args(const boost::json::object& args,
                                                   std::string_view command) {
    Args out{};
    std::optional<std::string> refusal;
    using Members = boost::describe::describe_members<Args, boost::describe::mod_public>;
    boost::mp11::mp_for_each<Members>([&](auto member) {
        if (refusal) return;
        auto& field = out.*member.pointer;
        using Field = std::remove_cvref_t<decltype(field)>;
        const std::string key = json::camel_case(member.name);
        const auto* v = args.if_contains(key);
        if (!v) {
            if constexpr (!json::is_optional_v<Field>) {
                refusal = invalid_args_text(key, command, missing_key_reason(command, key));
            }
            return;
        }
        auto r = json::from_json<Field>(*v);
        if (!r) {
            refusal = invalid_args_text(key, command, r.error());
            return;
        }
        field = std::move(*r);
    });
    if (refusal) return boost::system::result<Args, std::string>(boost::system::in_place_error, *refusal);
    return out;
}

// The commands, each with its handler and its side of the thread split.
class CommandRegistry {
public:
    using WindowCall = std::function<CommandReply(CommandContext&)>;
    using TaskCall = std::function<TaskReply(CommandContext&)>;

    // handler(CommandContext&, Args) -> CommandReply, run on the window thread.
    template <json::Record Args, class F>
    void add_window(std::string_view name, F handler) {
        add(name, RunsOn::WindowThread, binder<Args, WindowCall>(std::move(handler)));
    }

    // handler(CommandContext&, Args) -> TaskReply, run as a task.
    // The task holds a copy of the handler until it ends, so a coroutine lambda may capture.
    template <json::Record Args, class F>
    void add_task(std::string_view name, F handler) {
        add(name, RunsOn::Task, binder<Args, TaskCall>(std::move(handler)));
    }

    bool contains(std::string_view name) const;
    // Every registered command with its side, by name.
    std::vector<CommandInfo> commands() const;

    // What dispatch() does with one call; see dispatch() below.
    bool dispatch(const CommandContext& ctx, std::string_view name, const boost::json::object& args,
                  ReplyFn reply) const;

private:
    struct Refusal {
        std::string text;
    };
    using Bound = std::variant<Refusal, WindowCall, TaskCall>;
    using Binder = std::function<Bound(const boost::json::object&, std::string_view)>;
    struct Entry {
        RunsOn runs_on;
        Binder bind;
    };

    // Reads the arguments, then hands back the call of `handler` with them.
    template <json::Record Args, class Call, class F>
    static Binder binder(F handler) {
        return [handler = std::move(handler)](const boost::json::object& raw, std::string_view cmd) -> Bound {
            auto args = bind_args<Args>(raw, cmd);
            if (!args) return Refusal{std::move(args.error())};
            return Call([handler, a = std::move(*args)](CommandContext& ctx) { return handler(ctx, a); });
        };
    }

    // Throws std::logic_error for a name registered twice.
    void add(std::string_view name, RunsOn runs_on, Binder bind);

    std::map<std::string, Entry, std::less<>> entries_;
};

// Routes one call through the registered commands. A name that is not a command is rejected with
// command_not_found_text(); unreadable arguments with the invalid-args text; both as plain
// strings. A handler's CmdError arrives as its JSON object. A task whose handler throws answers
// CmdError "error". Returns whether the name was a command.
bool dispatch(CommandContext& ctx, std::string_view name, boost::json::object args, ReplyFn reply);

// A server call's result as a command's answer: its records as JSON, or its failure as a CmdError.
template <class T>
CmdResult<boost::json::value> json_answer(const api::ApiResult<T>& r) {
    if (!r) return CmdError::from_api(r.error());
    return json::to_json(*r);
}

}  // namespace parvel
