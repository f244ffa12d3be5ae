/*
 * Runs the account commands me, rekey, logout and app_info through the command table against a
 * fake HTTPS server trusted through its CA file, with keys held in an in-memory secret store.
 * Signing in puts the key both in the store and in AppState; tests then check each reply, the
 * Authorization header every request carried, and what the store holds afterwards. Store failures
 * are injected to show that the key in use and the stored key can part ways. The settings
 * directory is made per process under the temp directory and removed in the destructor.
 */
#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "app/state.hpp"
#include "core/build_settings.hpp"
#include "tests/fakes/call_command.hpp"
#include "tests/fakes/fake_parvel_server.hpp"
#include "tests/fakes/memory_secret_store.hpp"
#include "tests/fakes/ports.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace parvel {
namespace {

using test::FakeParvelServer;
using test::FakeReply;

// The account record the fake server returns; me must answer it unchanged.
const char* const kMe =
    R"({"channelId":"c1","channelName":"채널","admin":false,"discordEnabled":true,"discord":null,"botInviteUrl":null})";

class AccountCommands : public ::testing::Test {
protected:
    // The process id in the directory name keeps test runs in parallel processes apart.
    AccountCommands()
        : settings_dir_(std::filesystem::temp_directory_path() / ("parvel-account-" + std::to_string(getpid()))),
          state_(server_.base_url() + "/", settings_dir_ / "settings.json",
                 {.http = {.ca_file = FakeParvelServer::ca_file()}}) {
        // By default /api/me answers kMe inside an ok envelope; single tests override it.
        server_.on("GET", "/api/me", [](const test::RecordedRequest&) { return FakeReply{.body = std::string(R"({"ok":true,"me":)") + kMe + "}"}; });
    }
    ~AccountCommands() override { std::filesystem::remove_all(settings_dir_); }

    // The key goes both to the store and into the state; set_server_key is a task, so block_on
    // waits for it.
    void sign_in(const std::string& key) {
        secrets_.put(std::string(kServerKeyEntry), key);
        async::block_on(state_.set_server_key(key));
    }
    test::CommandAnswer call(std::string_view name) { return test::call_command(ctx_, name); }
    // The key each request to `path` carried, in order.
    std::vector<std::string> keys_sent(const std::string& path) {
        // A request without the header is recorded as "(none)", so it still takes its place in the
        // list.
        std::vector<std::string> keys;
        for (const auto& r : server_.requests())
            if (r.path() == path) keys.push_back(r.header("Authorization").value_or("(none)"));
        return keys;
    }

    // Declared before state_: the constructor builds state_ from server_.base_url() and
    // settings_dir_, and members are initialized in declaration order.
    FakeParvelServer server_;
    std::filesystem::path settings_dir_;
    AppState state_;
    test::MemorySecretStore secrets_;
    test::NoOpener opener_;
    test::NoWindow window_;
    PlatformPorts ports_{secrets_, opener_, window_};
    CommandContext ctx_{state_, ports_};
};

// Only "unauthorized" maps to the Unauthorized code; any other text gives the plain Error code.
std::string error_json(const char* code, const std::string& message) {
    return boost::json::serialize(CmdError(code == std::string("unauthorized") ? CmdError::Code::Unauthorized
                                                                                : CmdError::Code::Error,
                                           message)
                                      .to_json());
}

// Signed out, both commands reject with Unauthorized and the server sees no request.
TEST_F(AccountCommands, SignedOutMeAndRekeyAskForSignInWithoutCallingTheServer) {
    for (const char* name : {"me", "rekey"}) {
        auto a = call(name);
        EXPECT_FALSE(a.resolved) << name;
        EXPECT_EQ(a.text(), error_json("unauthorized", "먼저 로그인해 주세요.")) << name;
    }
    EXPECT_TRUE(server_.requests().empty());
}

// After one success, a 401 becomes Unauthorized with the server's text, a non-JSON 502 a read
// failure naming the HTTP status, and a 503 with text an Error carrying that text.
TEST_F(AccountCommands, MeAnswersTheAccountOrTheServersFailure) {
    sign_in("k1");
    auto a = call("me");
    ASSERT_TRUE(a.resolved) << a.text();
    EXPECT_EQ(a.text(), kMe);
    EXPECT_EQ(keys_sent("/api/me"), std::vector<std::string>{"Bearer k1"});

    struct Case { FakeReply reply; std::string answer; };
    const Case cases[] = {
        {test::error_reply("키가 만료됐어요", 401), error_json("unauthorized", "키가 만료됐어요")},
        {FakeReply{.status = 502, .body = "<html>bad gateway</html>"},
         error_json("error", "서버 응답을 읽지 못했어요. (HTTP 502)")},
        {test::error_reply("잠시 뒤 다시", 503), error_json("error", "잠시 뒤 다시")},
    };
    for (const auto& c : cases) {
        server_.on("GET", "/api/me", c.reply);
        auto failed = call("me");
        EXPECT_FALSE(failed.resolved);
        EXPECT_EQ(failed.text(), c.answer);
    }
    EXPECT_EQ(secrets_.get(std::string(kServerKeyEntry)), "k1");  // me stores nothing
}

// Rekey answers null and stores the new key; the rekey request itself carried the old key, and the
// following me uses the new one.
TEST_F(AccountCommands, RekeyStoresTheNewKeyAndUsesIt) {
    sign_in("k1");
    server_.on("POST", "/api/rekey", test::ok_reply("key", "k2"));
    auto a = call("rekey");
    ASSERT_TRUE(a.resolved) << a.text();
    EXPECT_EQ(a.text(), "null");
    EXPECT_EQ(secrets_.get(std::string(kServerKeyEntry)), "k2");
    ASSERT_TRUE(call("me").resolved);
    EXPECT_EQ(keys_sent("/api/rekey"), std::vector<std::string>{"Bearer k1"});
    EXPECT_EQ(keys_sent("/api/me"), std::vector<std::string>{"Bearer k2"});
}

// A reply without a key is a read failure and leaves both the stored key and the key in use at k1.
TEST_F(AccountCommands, RekeyWithoutAKeyInTheReplyKeepsTheOldKey) {
    sign_in("k1");
    server_.on("POST", "/api/rekey", FakeReply{.body = R"({"ok":true})"});
    auto a = call("rekey");
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.text(), error_json("error", "서버 응답을 읽지 못했어요. (invalid type: null, expected a string)"));
    EXPECT_EQ(secrets_.get(std::string(kServerKeyEntry)), "k1");
    ASSERT_TRUE(call("me").resolved);
    EXPECT_EQ(keys_sent("/api/me"), std::vector<std::string>{"Bearer k1"});
}

// The store refuses to save, so the command rejects, yet k2 is used from then on while the store
// keeps k1.
TEST_F(AccountCommands, RekeyThatCannotStoreTheKeyStillUsesItAndSaysSo) {
    sign_in("k1");
    server_.on("POST", "/api/rekey", test::ok_reply("key", "k2"));
    secrets_.fail_save("keyring is locked");
    auto a = call("rekey");
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.text(), error_json("error", "키 모음에 저장하지 못했어요: keyring is locked"));
    // The server retired k1 when it issued k2: the program goes on with k2.
    ASSERT_TRUE(call("me").resolved);
    EXPECT_EQ(keys_sent("/api/me"), std::vector<std::string>{"Bearer k2"});
    EXPECT_EQ(secrets_.get(std::string(kServerKeyEntry)), "k1");
}

// Logout answers null both times, removes the stored key and sends nothing to the server.
TEST_F(AccountCommands, LogoutTwiceThenMeAsksForSignIn) {
    sign_in("k1");
    for (int i = 0; i < 2; ++i) {
        auto a = call("logout");
        ASSERT_TRUE(a.resolved) << a.text();
        EXPECT_EQ(a.text(), "null");
    }
    EXPECT_EQ(secrets_.get(std::string(kServerKeyEntry)), std::nullopt);
    EXPECT_EQ(call("me").text(), error_json("unauthorized", "먼저 로그인해 주세요."));
    EXPECT_TRUE(server_.requests().empty());  // the server is not told
}

// When the store cannot delete the key, logout fails and the old key stays in use.
TEST_F(AccountCommands, LogoutThatCannotDeleteStaysSignedIn) {
    sign_in("k1");
    secrets_.fail_remove("no permission");
    auto a = call("logout");
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.text(), error_json("error", "키 모음에서 지우지 못했어요: no permission"));
    ASSERT_TRUE(call("me").resolved);
    EXPECT_EQ(keys_sent("/api/me"), std::vector<std::string>{"Bearer k1"});
}

// The state got the base URL with a trailing slash; app_info reports the server without it and
// needs no sign-in.
TEST_F(AccountCommands, AppInfoAnswersSignedOutWithTheOriginWithoutSlash) {
    auto a = call("app_info");
    ASSERT_TRUE(a.resolved) << a.text();
    EXPECT_EQ(a.text(), R"({"version":")" + std::string(build::kVersion) + R"(","server":")" + server_.base_url() + R"("})");
    EXPECT_TRUE(server_.requests().empty());
}

// Long keys of different lengths make a torn read show up as a value that matches neither; the 30
// ms delay keeps rekey in flight while four threads each call me 15 times.
TEST_F(AccountCommands, RekeyRacingMeUsesOneWholeKeyOrTheOther) {
    const std::string old_key = "old-" + std::string(200, 'o');
    const std::string new_key = "new-" + std::string(300, 'n');
    sign_in(old_key);
    server_.on("POST", "/api/rekey", FakeReply{.body = R"({"ok":true,"key":")" + new_key + R"("})",
                                               .delay = std::chrono::milliseconds(30)});
    // Four callers of me, one after another each, spread over the time rekey takes.
    std::vector<std::future<bool>> callers;
    for (int i = 0; i < 4; ++i) {
        callers.push_back(std::async(std::launch::async, [this] {
            bool all = true;
            for (int j = 0; j < 15; ++j) all = call("me").resolved && all;
            return all;
        }));
    }
    EXPECT_TRUE(call("rekey").resolved);
    for (auto& c : callers) EXPECT_TRUE(c.get());

    const std::set<std::string> allowed{"Bearer " + old_key, "Bearer " + new_key};
    // Only the first 40 characters are printed, which keep a failure message short and still tell
    // old from new.
    for (const auto& key : keys_sent("/api/me")) EXPECT_TRUE(allowed.count(key)) << key.substr(0, 40);
    server_.clear_requests();
    ASSERT_TRUE(call("me").resolved);
    // After rekey has ended, only the new key is sent.
    EXPECT_EQ(keys_sent("/api/me"), std::vector<std::string>{"Bearer " + new_key});
}

}  // namespace
}  // namespace parvel
