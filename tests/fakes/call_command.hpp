/*
 * Sends one command through dispatch with the parsed argument text and blocks until its reply
 * callback fires or the limit passes.
 */
#pragma once
// Calls a command through the command table as the page would, and waits for its one answer.
#include "app/command_table.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace parvel::test {

struct CommandAnswer {
    bool resolved = false;
    boost::json::value value;
    std::string text() const { return boost::json::serialize(value); }
};

inline CommandAnswer call_command(CommandContext& ctx, std::string_view name, std::string_view args = "{}",
                                  std::chrono::seconds limit = std::chrono::seconds(30)) {
    // Shared with the reply callback, so the promise outlives this call when the answer comes
    // after a timeout has thrown.
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answer->get_future();
    // args must parse to a JSON object; as_object throws otherwise.
    dispatch(ctx, name, boost::json::parse(args).as_object(), [answer](bool resolved, boost::json::value v) {
        answer->set_value({resolved, std::move(v)});
    });
    if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("no answer in time");
    return future.get();
}

}  // namespace parvel::test
