// login, session and cancel_wait through the command table, against the fake Parvel server, with
// raw HTTP requests playing the browser.
#include "app/command_table.hpp"
#include "app/state.hpp"
#include "core/loopback/result_page.hpp"
#include "tests/fakes/fake_parvel_server.hpp"
#include "tests/fakes/memory_secret_store.hpp"
#include "tests/support/raw_http.hpp"
#include "tests/fakes/ports.hpp"
#include "tests/support/return_target.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

namespace parvel {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// The profile /api/me returns for the key "good". A successful login or session must answer
// exactly this value.
const json::value kMe = json::parse(
    R"({"channelId":"c1","channelName":"채널 하나","admin":false,"discordEnabled":true,"discord":null,"botInviteUrl":null})");

struct Answer {
    bool resolved = false;
    json::value value;
};

using test::ReturnTarget;

// Unlike ServerCommands, this fixture builds its state in SetUp and starts with no key, so each
// login or session test begins signed out.
class SigninCommands : public ::testing::Test {
protected:
    explicit SigninCommands(loopback::Limits limits = {}) : limits_(limits) {}

    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("parvel-signin-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes any directory left over from an earlier run with the same process id and test
        // name, so stored settings cannot carry over.
        std::filesystem::remove_all(dir_);
        state_ = std::make_unique<AppState>(server_.base_url(), dir_ / "settings.json",
                                             AppState::Options{.http = {.ca_file = test::FakeParvelServer::ca_file()},
                                                               .browser_wait = limits_});
        ctx_ = std::make_unique<CommandContext>(CommandContext{*state_, ports_});
        // /api/me accepts the key "good" and refuses every other.
        server_.on("GET", "/api/me", [this](const test::RecordedRequest& r) {
            focused_at_me_ = window_.focused.load();
            if (r.header("Authorization") == "Bearer good") return test::ok_reply("me", kMe);
            return test::error_reply("키가 맞지 않아요", 401);
        });
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Starts a command with no arguments and returns its future without waiting, so the test can
    // act as the browser while login is still pending.
    std::future<Answer> call(const std::string& name) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        dispatch(*ctx_, name, {}, [promise](bool resolved, json::value v) { promise->set_value({resolved, std::move(v)}); });
        return future;
    }

    static Answer within(std::future<Answer>& f, std::chrono::milliseconds limit = 10s) {
        if (f.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "no answer in time";
            return {};
        }
        return f.get();
    }

    // The n-th sign-in address opened; checks it names the server's page.
    ReturnTarget opened(std::size_t n = 1) {
        // Waits until the opener has recorded its n-th address.
        const auto url = opener_.wait_url(n);
        EXPECT_TRUE(url.has_value()) << "the browser was not opened";
        if (!url) return {};
        // The address must begin with the server's login page. return_target then takes the
        // loopback port and token out of it.
        EXPECT_EQ(url->rfind(server_.base_url() + "/auth/login?app=", 0), 0u) << *url;
        const auto target = test::return_target(*url);
        EXPECT_TRUE(target) << *url;
        return target.value_or(ReturnTarget{});
    }

    // The browser opens a moment before the wait takes the slot; a cancel in between finds nothing
    // to cancel, as in the program, so the tests wait for the slot first.
    void wait_parked() {
        // Polls up to 400 times at 5 ms each, about two seconds, until a wait occupies the slot.
        // The ASSERT fails the test if it never does.
        for (int i = 0; i < 400 && state_->waiting.empty(); ++i) std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(state_->waiting.empty());
    }

    static test::RawReply browser_return(const ReturnTarget& t, const std::string& query) {
        // Sends a raw GET to /done on the loopback port, as a browser redirect would.
        return test::exchange(t.port, {"GET /done?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
    }

    // The key the API client currently holds, which can differ from what the secret store keeps.
    std::optional<std::string> held_key() { return async::block_on(state_->api_client()).server_key(); }

    static json::value cmd_error(const char* code, const std::string& message) {
        return json::object{{"code", code}, {"message", message}};
    }

    loopback::Limits limits_;
    test::FakeParvelServer server_;
    test::MemorySecretStore secrets_;
    test::RecordingOpener opener_;
    test::CountingWindow window_;
    PlatformPorts ports_{secrets_, opener_, window_};
    std::filesystem::path dir_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<CommandContext> ctx_;
    std::atomic<int> focused_at_me_{-1};
};

struct LoginCase {
    const char* name;
    std::string query;  // after "an=<token>&"
    loopback::ResultPage page;
    Answer answer;
    bool asks_me;  // whether the key was tried with /api/me
    // The key expected both in the secret store and in the API client afterwards. nullopt means
    // neither may hold one.
    std::optional<std::string> stored;
};

const std::string kGeneric = "치지직 로그인에 실패했어요. 잠시 뒤 앱에서 다시 해 주세요.";
const loopback::ResultPage kOkPage{"로그인했어요", "이 창을 닫고 'Parvel' 앱으로 돌아가세요.", true};

// key_refused_by_server still shows the success page, because the browser learns nothing of
// /api/me, but login answers unauthorized and nothing is stored. The denied value arrives
// percent-encoded and is decoded before being quoted. Rows other than key rows must send no
// request at all.
const LoginCase kLoginCases[] = {
    {"key", "k=good", kOkPage, {true, kMe}, true, "good"},
    {"key_wins_over_error", "error=config&k=good&denied=x", kOkPage, {true, kMe}, true, "good"},
    {"key_refused_by_server", "k=bad", kOkPage,
     {false, json::object{{"code", "unauthorized"}, {"message", "키가 맞지 않아요"}}}, true, std::nullopt},
    {"denied", "denied=%3Cb%3E%EC%B1%84%EB%84%90",
     {"아직 허용되지 않은 채널이에요",
      "'<b>채널' 채널은 허용 목록에 없어요. 관리자에게 허용을 부탁한 뒤 앱에서 다시 로그인해 주세요.", false},
     {false, json::object{{"code", "denied"},
                          {"message", "'<b>채널' 채널은 아직 허용되지 않았어요. 관리자에게 허용을 부탁한 뒤 다시 로그인해 주세요."}}},
     false, std::nullopt},
    {"error_config", "error=config",
     {"로그인하지 못했어요", "서버 설정이 아직 끝나지 않았어요. 관리자에게 알려 주세요.", false},
     {false, json::object{{"code", "error"}, {"message", "서버 설정이 아직 끝나지 않았어요. 관리자에게 알려 주세요."}}},
     false, std::nullopt},
    {"error_server", "error=server",
     {"로그인하지 못했어요", "서버에 저장하지 못했어요. 잠시 뒤 앱에서 다시 해 주세요.", false},
     {false, json::object{{"code", "error"}, {"message", "서버에 저장하지 못했어요. 잠시 뒤 앱에서 다시 해 주세요."}}},
     false, std::nullopt},
    {"error_other_case", "error=CONFIG", {"로그인하지 못했어요", kGeneric, false},
     {false, json::object{{"code", "error"}, {"message", kGeneric}}}, false, std::nullopt},
    {"nothing", "", {"로그인하지 못했어요", kGeneric, false},
     {false, json::object{{"code", "error"}, {"message", kGeneric}}}, false, std::nullopt},
};

class LoginReturn : public SigninCommands, public ::testing::WithParamInterface<LoginCase> {};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

TEST_P(LoginReturn, ShowsThePageFocusesTheWindowAndAnswers) {
    const LoginCase& c = GetParam();
    auto answer = call("login");
    const ReturnTarget target = opened();
    // The token always comes first. An empty case query leaves just "an=<token>".
    const auto reply = browser_return(target, "an=" + target.token + (c.query.empty() ? "" : "&" + c.query));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, loopback::result_page_html(c.page));

    const Answer got = within(answer);
    EXPECT_EQ(got.resolved, c.answer.resolved);
    EXPECT_EQ(got.value, c.answer.value) << json::serialize(got.value);
    // Every return that reaches the listener focuses the window exactly once, whether the login
    // succeeds or fails.
    EXPECT_EQ(window_.focused.load(), 1);
    // A value of 1 at the moment /api/me ran means the focus happened first.
    if (c.asks_me) EXPECT_EQ(focused_at_me_.load(), 1) << "the window must come forward before the key is tried";
    EXPECT_EQ(server_.requests().size(), c.asks_me ? 1u : 0u);
    EXPECT_EQ(secrets_.get("server-key"), c.stored);
    EXPECT_EQ(held_key(), c.stored);
    // Once the return is handled, the listener is closed and its port refuses connections.
    EXPECT_TRUE(test::connection_refused(target.port));
}

INSTANTIATE_TEST_SUITE_P(Signin, LoginReturn, ::testing::ValuesIn(kLoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SigninCommands, LoginWaitsThroughWrongReturnsWithoutFocusing) {
    auto answer = call("login");
    const ReturnTarget target = opened();
    // A token of 32 zeros is wrong and gets 400, and "/done/" is not the return path and gets 404.
    EXPECT_EQ(browser_return(target, "an=" + std::string(32, '0') + "&k=good").status, 400);
    EXPECT_EQ(test::exchange(target.port, {"GET /done/?an=" + target.token + " HTTP/1.1\r\n\r\n"}).status, 404);
    // The listener ends the wait only with a 200, so its answers above already show that none of
    // the wrong returns ended it.
    EXPECT_EQ(window_.focused.load(), 0);
    // wait_for(0s) only checks the future without blocking, showing that login is still pending.
    EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);

    EXPECT_EQ(browser_return(target, "an=" + target.token + "&k=good").status, 200);
    const Answer got = within(answer);
    EXPECT_TRUE(got.resolved);
    EXPECT_EQ(got.value, kMe);
    EXPECT_EQ(window_.focused.load(), 1);
}

TEST_F(SigninCommands, CancelWaitEndsTheLoginAndClosesThePort) {
    auto answer = call("login");
    const ReturnTarget target = opened();
    wait_parked();
    auto cancel = call("cancel_wait");
    const Answer cancelled = within(cancel);
    EXPECT_TRUE(cancelled.resolved);
    // cancel_wait itself resolves with null, while the pending login rejects with "cancelled".
    EXPECT_EQ(cancelled.value, json::value(nullptr));

    const Answer got = within(answer);
    EXPECT_FALSE(got.resolved);
    EXPECT_EQ(got.value, cmd_error("cancelled", "취소했어요."));
    EXPECT_TRUE(test::connection_refused(target.port));
    EXPECT_EQ(window_.focused.load(), 0);
    EXPECT_EQ(held_key(), std::nullopt);

    // Nothing pending any more: cancel_wait still answers null.
    auto again = call("cancel_wait");
    EXPECT_EQ(within(again).value, json::value(nullptr));
}

TEST_F(SigninCommands, ASecondLoginAbortsTheFirst) {
    auto first = call("login");
    const ReturnTarget first_target = opened(1);
    wait_parked();
    // A new login while one is waiting must cancel the first one and open a new listener with its
    // own port and token.
    auto second = call("login");
    const ReturnTarget second_target = opened(2);
    EXPECT_NE(first_target.port, second_target.port);
    EXPECT_NE(first_target.token, second_target.token);

    const Answer first_got = within(first);
    EXPECT_EQ(first_got.value, cmd_error("cancelled", "취소했어요."));
    EXPECT_TRUE(test::connection_refused(first_target.port));

    EXPECT_EQ(browser_return(second_target, "an=" + second_target.token + "&k=good").status, 200);
    const Answer second_got = within(second);
    EXPECT_TRUE(second_got.resolved);
    EXPECT_EQ(second_got.value, kMe);
    EXPECT_EQ(window_.focused.load(), 1);
}

TEST_F(SigninCommands, ABrowserThatCannotStartFailsAndClosesTheListener) {
    // The opener still records the address before failing, so opened() finds the port. The login
    // must then answer with the opener's text and close that port.
    opener_.fail_with("no handler for https");
    auto answer = call("login");
    const ReturnTarget target = opened();
    const Answer got = within(answer);
    EXPECT_EQ(got.value, cmd_error("error", "브라우저를 열지 못했어요: no handler for https"));
    EXPECT_TRUE(test::connection_refused(target.port));
    EXPECT_EQ(window_.focused.load(), 0);
}

TEST_F(SigninCommands, AKeyThatCannotBeStoredLeavesTheStateAsItWas) {
    // /api/me accepts the key, but the store cannot save it. The answer is an error, and the
    // client must not hold the key either.
    secrets_.fail_save("locked");
    auto answer = call("login");
    const ReturnTarget target = opened();
    EXPECT_EQ(browser_return(target, "an=" + target.token + "&k=good").status, 200);
    const Answer got = within(answer);
    EXPECT_FALSE(got.resolved);
    EXPECT_EQ(got.value.as_object().at("code"), "error");
    EXPECT_EQ(held_key(), std::nullopt);
    EXPECT_EQ(secrets_.get("server-key"), std::nullopt);
}

class ShortWait : public SigninCommands {
protected:
    // An overall limit of 400 ms ends the wait long before the 10 s that within allows.
    ShortWait() : SigninCommands({.overall = 400ms, .read = 200ms, .read_bytes = 16384}) {}
};

TEST_F(ShortWait, LoginTimesOutWithoutFocusing) {
    auto answer = call("login");
    const ReturnTarget target = opened();
    const Answer got = within(answer);
    EXPECT_EQ(got.value, cmd_error("error", "시간 안에 끝나지 않았어요. 다시 해 주세요."));
    EXPECT_EQ(window_.focused.load(), 0);
    EXPECT_TRUE(test::connection_refused(target.port));
}

// With nothing stored, session resolves with null and never contacts the server.
TEST_F(SigninCommands, SessionWithoutAStoredKeyAnswersNullWithoutARequest) {
    auto answer = call("session");
    const Answer got = within(answer);
    EXPECT_TRUE(got.resolved);
    EXPECT_EQ(got.value, json::value(nullptr));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SigninCommands, SessionWithAGoodKeySignsIn) {
    secrets_.put("server-key", "good");
    auto answer = call("session");
    const Answer got = within(answer);
    EXPECT_TRUE(got.resolved);
    EXPECT_EQ(got.value, kMe);
    EXPECT_EQ(held_key(), "good");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("Authorization"), "Bearer good");
}

// A 401 with a JSON reply counts as a refusal: the key is deleted from the store, and the next
// session then finds nothing to send.
TEST_F(SigninCommands, SessionForgetsAKeyTheServerRefuses) {
    secrets_.put("server-key", "bad");
    auto answer = call("session");
    const Answer got = within(answer);
    EXPECT_TRUE(got.resolved);
    EXPECT_EQ(got.value, json::value(nullptr));
    EXPECT_EQ(secrets_.get("server-key"), std::nullopt);
    EXPECT_EQ(held_key(), std::nullopt);

    server_.clear_requests();
    auto again = call("session");
    EXPECT_EQ(within(again).value, json::value(nullptr));
    EXPECT_TRUE(server_.requests().empty());
}

// A 500 rejects the session but leaves the stored key in place. The client still holds no key
// afterwards.
TEST_F(SigninCommands, SessionKeepsTheKeyOnOtherFailures) {
    secrets_.put("server-key", "good");
    server_.on("GET", "/api/me", test::error_reply("점검 중이에요", 500));
    auto answer = call("session");
    Answer got = within(answer);
    EXPECT_EQ(got.value, cmd_error("error", "점검 중이에요"));
    EXPECT_EQ(secrets_.get("server-key"), "good");
    EXPECT_EQ(held_key(), std::nullopt);

    // A reply that is not JSON, even with 401, is not a refusal of the key.
    server_.on("GET", "/api/me", test::FakeReply{.status = 401, .body = "<html>"});
    auto again = call("session");
    got = within(again);
    EXPECT_EQ(got.value.as_object().at("code"), "error");
    EXPECT_EQ(secrets_.get("server-key"), "good");
}

// When deleting the refused key fails, session rejects instead of answering null, and the key
// stays stored.
TEST_F(SigninCommands, SessionReportsAStoreThatCannotDeleteTheRefusedKey) {
    secrets_.put("server-key", "bad");
    secrets_.fail_remove("denied by keyring");
    auto answer = call("session");
    const Answer got = within(answer);
    EXPECT_FALSE(got.resolved);
    EXPECT_EQ(got.value.as_object().at("code"), "error");
    EXPECT_EQ(secrets_.get("server-key"), "bad");
}

// A store that cannot be read rejects with code "error" before any request is made.
TEST_F(SigninCommands, SessionReportsAStoreThatCannotBeRead) {
    secrets_.fail_read("no keyring");
    auto answer = call("session");
    const Answer got = within(answer);
    EXPECT_FALSE(got.resolved);
    EXPECT_EQ(got.value.as_object().at("code"), "error");
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace parvel
