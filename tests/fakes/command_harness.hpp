#pragma once
// Runs commands through the command table against a fresh AppState: a fake Parvel server, a
// settings folder of its own and an in-memory credential store.
#include "app/command_table.hpp"
#include "app/platform_ports.hpp"
#include "app/state.hpp"
#include "tests/fakes/call_command.hpp"
#include "tests/fakes/fake_parvel_server.hpp"
#include "tests/fakes/memory_secret_store.hpp"
#include "tests/fakes/ports.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

namespace parvel::test {

// One answer of the command table, with the CmdError's fields when it is one.
struct Answer : test::CommandAnswer {
    // The CmdError's code and message, or empty texts when the answer is none.
    std::string code() const { return field("code"); }
    std::string message() const { return field("message"); }

private:
    std::string field(const char* key) const {
        const auto* o = value.if_object();
        const auto* v = !resolved && o ? o->if_contains(key) : nullptr;
        return v && v->is_string() ? std::string(v->get_string()) : std::string();
    }
};

inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << (a.resolved ? "resolved " : "rejected ") << a.text();
}

class CommandHarness {
public:
    // `store`: the credential store commands use; none is the in-memory `secrets`.
    explicit CommandHarness(SecretStore* store = nullptr)
        : store_(store ? store : &secrets),
          dir_(std::filesystem::temp_directory_path() /
               ("parvel-cmd-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++))) {
        std::filesystem::create_directories(dir_);
        reset_state();
    }
    ~CommandHarness() { std::filesystem::remove_all(dir_); }

    // A new AppState over the same settings file, as after a restart, signed in again with the
    // key last given to sign_in().
    void reset_state() {
        AppState::Options options;
        options.http.ca_file = test::FakeParvelServer::ca_file();
        state_ = std::make_unique<AppState>(server.base_url(), settings_path(), options);
        if (key_) async::block_on(state_->set_server_key(key_));
    }

    AppState& state() { return *state_; }
    PlatformPorts& ports() { return ports_; }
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
    Answer call(std::string_view name, std::string_view args = "{}") {
        CommandContext ctx{*state_, ports_};
        return Answer{test::call_command(ctx, name, args)};
    }

    test::FakeParvelServer server;
    test::MemorySecretStore secrets;
    NoOpener opener;
    NoWindow window;

private:
    SecretStore* store_;
    PlatformPorts ports_{*store_, opener, window};
    static std::atomic<int>& counter() {
        static std::atomic<int> n{0};
        return n;
    }
    std::filesystem::path dir_;
    std::unique_ptr<AppState> state_;
    std::optional<std::string> key_;
};

}  // namespace parvel::test
