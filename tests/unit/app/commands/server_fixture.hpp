/*
 * Sets up a test fixture that runs the server-backed commands through the command table against a
 * fake server, with settings in a per-test temporary directory and the key "key-1" set in the
 * constructor. Commands can be run in two ways: call waits for the answer, while start hands back
 * a future that within collects with a time limit. Members are initialized in declaration order,
 * and that order matters: server_ must exist before state_ reads its base URL, dir_ before state_
 * uses it, and state_ and ports_ before ctx_ binds them. The destructor deletes the directory.
 */
#pragma once
// The Discord, voice and allow-list commands through the command table, against the fake Parvel
// server, signed in with the key "key-1" unless a test signs out.
#include "app/command_table.hpp"
#include "app/state.hpp"
#include "tests/fakes/call_command.hpp"
#include "tests/fakes/fake_parvel_server.hpp"
#include "tests/fakes/memory_secret_store.hpp"
#include "tests/fakes/ports.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <unistd.h>

namespace parvel::test {

// A rejection with a CmdError.
inline test::CommandAnswer failure(std::string_view code, std::string_view message) {
    // The rejected-answer shape that commands give for a CmdError: a JSON object holding code and
    // message.
    return {false, boost::json::object{{"code", code}, {"message", message}}};
}

class ServerCommands : public ::testing::Test {
protected:
    // The directory name includes the process id and the test name, so concurrent test processes
    // and different tests never share a settings file. wait_limits becomes the browser wait
    // limits.
    explicit ServerCommands(loopback::Limits wait_limits = {})
        : dir_(std::filesystem::temp_directory_path() /
               ("parvel-discord-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          state_(std::make_unique<AppState>(server_.base_url(), dir_ / "settings.json",
                                            AppState::Options{.http = {.ca_file = test::FakeParvelServer::ca_file()},
                                                              .browser_wait = wait_limits})) {
        sign_in("key-1");
    }
    ~ServerCommands() override { std::filesystem::remove_all(dir_); }

    void sign_in(std::string key) { async::block_on(state_->set_server_key(std::move(key))); }
    void sign_out() { async::block_on(state_->set_server_key(std::nullopt)); }

    // Runs a command to its answer. args: the JSON text of the argument object.
    test::CommandAnswer call(std::string_view name, std::string_view args = "{}") {
        return test::call_command(ctx_, name, args);
    }

    // Starts a command and hands back its answer to come.
    std::future<test::CommandAnswer> start(std::string_view name, std::string_view args = "{}") {
        auto promise = std::make_shared<std::promise<test::CommandAnswer>>();
        auto future = promise->get_future();
        // The args text must parse to a JSON object, because as_object throws otherwise. The
        // promise is shared so the callback can still set it after start has returned.
        dispatch(ctx_, name, boost::json::parse(args).as_object(), [promise](bool resolved, boost::json::value v) {
            promise->set_value({resolved, std::move(v)});
        });
        return future;
    }

    // Waits up to limit for the answer. On a timeout it records a test failure and returns an
    // empty answer instead of blocking forever.
    static test::CommandAnswer within(std::future<test::CommandAnswer>& answer,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        if (answer.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "no answer in time";
            return {};
        }
        return answer.get();
    }

    test::FakeParvelServer server_;
    test::MemorySecretStore secrets_;
    RecordingOpener opener_;
    CountingWindow window_;
    PlatformPorts ports_{secrets_, opener_, window_};
    std::filesystem::path dir_;
    std::unique_ptr<AppState> state_;
    CommandContext ctx_{*state_, ports_};
};

}  // namespace parvel::test

namespace parvel::test {

// EXPECT_EQ uses this to compare answers. Both the resolved flag and the JSON value must match.
inline bool operator==(const CommandAnswer& a, const CommandAnswer& b) {
    return a.resolved == b.resolved && a.value == b.value;
}
inline void PrintTo(const CommandAnswer& a, std::ostream* os) {
    *os << (a.resolved ? "resolved " : "rejected ") << a.text();
}

}  // namespace parvel::test
