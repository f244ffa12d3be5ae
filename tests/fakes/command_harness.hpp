#pragma once
// Runs commands through the command table against a fresh AppState: a fake Parvel server, a
// settings folder of its own and an in-memory credential store.
#include "app/command_table.hpp"
#include "app/platform_ports.hpp"
#include "app/state.hpp"
#include "tests/fakes/fake_parvel_server.hpp"
#include "tests/fakes/memory_secret_store.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

namespace parvel::testing {

// One answer of the command table: resolved with the command's value, or rejected with a CmdError
// object or the bridge's plain text.
struct Answer {
    bool resolved = false;
    boost::json::value value;

    std::string text() const { return boost::json::serialize(value); }
    // The CmdError's code and message, or empty texts when the answer is none.
    std::string code() const {
        const auto* o = value.if_object();
        return !resolved && o && o->contains("code") ? std::string(o->at("code").as_string()) : std::string();
    }
    std::string message() const {
        const auto* o = value.if_object();
        return !resolved && o && o->contains("message") ? std::string(o->at("message").as_string()) : std::string();
    }
};

inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << (a.resolved ? "resolved " : "rejected ") << a.text();
}

class NoOpener : public UrlOpener {
public:
    PlatformError open(const std::string&) override { return std::nullopt; }
};
class NoWindow : public WindowHost {
public:
    void focus_main_window() override {}
};

class CommandHarness {
public:
    CommandHarness()
        : dir_(std::filesystem::temp_directory_path() /
               ("parvel-cmd-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++))) {
        std::filesystem::create_directories(dir_);
        reset_state();
    }
    ~CommandHarness() { std::filesystem::remove_all(dir_); }

    // A new AppState over the same settings file, as after a restart, signed in again with the
    // key last given to sign_in().
    void reset_state() {
        AppState::Options options;
        options.http.ca_file = fakes::FakeParvelServer::ca_file();
        state_ = std::make_unique<AppState>(server.base_url(), settings_path(), options);
        if (key_) async::block_on(state_->set_server_key(key_));
    }

    AppState& state() { return *state_; }
    std::filesystem::path settings_path() const { return dir_ / "settings.json"; }
    std::optional<std::string> settings_file() const {
        std::ifstream in(settings_path());
        if (!in) return std::nullopt;
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write_settings_file(const std::string& text) { std::ofstream(settings_path()) << text; }

    void sign_in(std::string key = "key-1") {
        key_ = key;
        async::block_on(state_->set_server_key(std::move(key)));
    }
    void sign_out() {
        key_.reset();
        async::block_on(state_->set_server_key(std::nullopt));
    }

    // args: the JSON text of the argument object.
    Answer call(std::string_view name, std::string_view args = "{}") { return call_with(name, boost::json::parse(args)); }

    Answer call_with(std::string_view name, const boost::json::value& args) {
        struct Wait {
            std::mutex m;
            std::condition_variable cv;
            std::optional<Answer> got;
            int replies = 0;
        };
        auto wait = std::make_shared<Wait>();
        CommandContext ctx{*state_, ports_};
        dispatch(ctx, name, args.as_object(), [wait](bool resolved, boost::json::value v) {
            std::lock_guard lk(wait->m);
            if (++wait->replies == 1) wait->got = Answer{resolved, std::move(v)};
            wait->cv.notify_all();
        });
        std::unique_lock lk(wait->m);
        if (!wait->cv.wait_for(lk, std::chrono::seconds(30), [&] { return wait->got.has_value(); })) {
            ADD_FAILURE() << name << " never answered";
            return {};
        }
        return *wait->got;
    }

    fakes::FakeParvelServer server;
    fakes::MemorySecretStore secrets;
    NoOpener opener;
    NoWindow window;

private:
    PlatformPorts ports_{secrets, opener, window};
    static std::atomic<int>& counter() {
        static std::atomic<int> n{0};
        return n;
    }
    std::filesystem::path dir_;
    std::unique_ptr<AppState> state_;
    std::optional<std::string> key_;
};

}  // namespace parvel::testing
