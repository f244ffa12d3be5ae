// The account commands through parvel-invoke, against the fake server and the real keyring of the
// test session. Each run is a new process and so starts signed out.
#include "app/credentials.hpp"
#include "core/async/runtime.hpp"
#include "core/build_settings.hpp"
#include "platform/secret/libsecret_store.hpp"
#include "tests/fakes/fake_parvel_server.hpp"
#include "tests/tool/run_invoke.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace parvel {
namespace {

using test::FakeParvelServer;
using test::FakeReply;
using test::invoke;

class InvokeAccount : public ::testing::Test {
protected:
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        (void)async::block_on(delete_secret(keyring_, kServerKeyEntry));  // leave the session's keyring as found
    }

    // Runs the commands one after the other in one process, each without arguments.
    test::Outcome run(std::initializer_list<std::string> commands) {
        std::vector<std::string> args{"--config-dir", dir_.string(), "--base-url", server_.base_url() + "/",
                                      "--ca-file", FakeParvelServer::ca_file().string()};
        for (const auto& c : commands) {
            args.push_back(c);
            args.push_back("{}");
        }
        return invoke(args);
    }
    test::Outcome run(const std::string& command) { return run({command}); }

    FakeParvelServer server_;
    std::filesystem::path dir_ = std::filesystem::temp_directory_path() / ("parvel-invoke-" + std::to_string(getpid()));
    LibsecretStore keyring_;
};

TEST_F(InvokeAccount, AppInfoAndSignedOutCommands) {
    server_.on("GET", "/api/me", test::ok_reply("me", nullptr));
    const std::string signed_out = R"({"code":"unauthorized","message":"먼저 로그인해 주세요."})" "\n";
    struct Case { const char* command; std::string out; int status; };
    const Case cases[] = {
        {"app_info", R"({"version":")" + std::string(build::kVersion) + R"(","server":")" + server_.base_url() + "\"}\n", 0},
        {"me", signed_out, 1},
        {"rekey", signed_out, 1},
    };
    for (const auto& c : cases) {
        auto o = run(c.command);
        EXPECT_EQ(o.out, c.out) << c.command;
        EXPECT_EQ(o.status, c.status) << c.command;
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(InvokeAccount, LogoutForgetsTheStoredKeyAndMayRunTwice) {
    ASSERT_TRUE(async::block_on(save_secret(keyring_, kServerKeyEntry, "stored-키")).has_value());
    for (int i = 0; i < 2; ++i) {
        auto o = run("logout");
        EXPECT_EQ(o.out, "null\n");
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(async::block_on(read_secret(keyring_, kServerKeyEntry)).value(), std::nullopt);
    }
    EXPECT_TRUE(server_.requests().empty());  // the server is not told
}

TEST_F(InvokeAccount, SignedInMeAndRekeyReachTheServer) {
    const char* me = R"({"channelId":"c1","channelName":"채널","admin":true,"discordEnabled":false,"discord":null,"botInviteUrl":null})";
    server_.on("GET", "/api/me", FakeReply{.body = std::string(R"({"ok":true,"me":)") + me + "}"});
    server_.on("POST", "/api/rekey", test::ok_reply("key", "renewed-key"));
    ASSERT_TRUE(async::block_on(save_secret(keyring_, kServerKeyEntry, "stored-key")).has_value());

    auto o = run({"session", "me", "rekey", "me"});
    EXPECT_EQ(o.out, std::string(me) + "\n" + me + "\nnull\n" + me + "\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(async::block_on(read_secret(keyring_, kServerKeyEntry)).value(), "renewed-key");

    std::vector<std::string> sent;
    for (const auto& r : server_.requests()) sent.push_back(r.method + " " + r.target + " " + r.header("Authorization").value_or("-"));
    EXPECT_EQ(sent, (std::vector<std::string>{"GET /api/me Bearer stored-key", "GET /api/me Bearer stored-key",
                                              "POST /api/rekey Bearer stored-key", "GET /api/me Bearer renewed-key"}));
}

}  // namespace
}  // namespace parvel
