/*
 * Implements the registry. A name is looked up, and its binder turns the raw arguments into either
 * a refusal or a bound call. That call runs inline on the calling thread or as a spawned task.
 * Every path answers through one shared ReplyOnce, so the page gets a single answer even when a
 * reply and an exception handler race. A handler's exception becomes CmdError "error" with the
 * runtime's description.
 */
#include "app/command_table.hpp"

#include "app/commands/registry.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace parvel {
namespace {

// Answers at most once, whoever calls it; the call after the first is dropped.
class ReplyOnce {
public:
    explicit ReplyOnce(ReplyFn fn) : fn_(std::move(fn)) {}
    void operator()(const CommandReply& r) {
        if (r) send(true, *r);
        else send(false, r.error().to_json());
    }
    // The function is moved out under the lock and called after the lock is released. A reply
    // function that re-enters therefore never blocks on mutex_, and any later sender finds fn_
    // empty.
    void send(bool resolved, boost::json::value v) {
        ReplyFn fn;
        {
            std::lock_guard lk(mutex_);
            fn = std::move(fn_);
            fn_ = nullptr;
        }
        if (fn) fn(resolved, std::move(v));
    }

private:
    std::mutex mutex_;
    ReplyFn fn_;
};

// The body of a task command. The context is copied in: the caller's may be gone by then.
async::Task<void> run_task(CommandRegistry::TaskCall call, CommandContext ctx,
                           std::shared_ptr<ReplyOnce> reply) {
    // outcome is filled inside the try or the catch, and the reply is sent after them. An
    // exception from the reply function itself is therefore not reported as the handler's failure.
    std::optional<CommandReply> outcome;
    try {
        outcome.emplace(co_await call(ctx));
    } catch (...) {
        outcome.emplace(error(async::describe_failure(std::current_exception())));
    }
    (*reply)(*outcome);
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string missing_key_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(reason);
}

void CommandRegistry::add(std::string_view name, RunsOn runs_on, Binder bind) {
    // emplace keeps the existing entry for a duplicate name, and .second reports that.
    if (!entries_.emplace(std::string(name), Entry{runs_on, std::move(bind)}).second) {
        throw std::logic_error("registered twice: " + std::string(name));
    }
}

bool CommandRegistry::contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

std::vector<CommandInfo> CommandRegistry::commands() const {
    std::vector<CommandInfo> out;
    for (const auto& [name, entry] : entries_) out.push_back({name, entry.runs_on});
    return out;
}

bool CommandRegistry::dispatch(const CommandContext& ctx, std::string_view name,
                               const boost::json::object& args, ReplyFn reply_fn) const {
    auto reply = std::make_shared<ReplyOnce>(std::move(reply_fn));
    auto it = entries_.find(name);
    if (it == entries_.end()) {
        // Only an unknown name returns false; an argument refusal below still returns true.
        reply->send(false, boost::json::value(command_not_found_text(name)));
        return false;
    }
    Bound bound = it->second.bind(args, name);
    if (auto* refusal = std::get_if<Refusal>(&bound)) {
        reply->send(false, boost::json::value(refusal->text));
        return true;
    }
    if (auto* call = std::get_if<WindowCall>(&bound)) {
        std::optional<CommandReply> outcome;
        // Handlers take a mutable context, so they get a copy of the caller's const one, which
        // holds the same references.
        CommandContext local = ctx;
        try {
            outcome.emplace((*call)(local));
        } catch (...) {
            outcome.emplace(error(async::describe_failure(std::current_exception())));
        }
        (*reply)(*outcome);
        return true;
    }
    // on_throw covers a failure escaping the spawned task. run_task catches the handler's own
    // exceptions, and ReplyOnce drops any second answer.
    auto on_throw = [reply](std::exception_ptr e) { reply->send(false, error(async::describe_failure(e)).to_json()); };
    async::spawn(run_task(std::move(std::get<TaskCall>(bound)), ctx, reply), on_throw);
    return true;
}

bool dispatch(CommandContext& ctx, std::string_view name, boost::json::object args, ReplyFn reply) {
    return registered_commands().dispatch(ctx, name, args, std::move(reply));
}

}  // namespace parvel
