// The whole browser sign-in through the runner, as a person would try it: parvel-invoke prints the
// address it would open, curl plays the browser, the fake Parvel server checks the key, and the
// key lands in the real credential store of the test session.
#include "tests/fakes/fake_parvel_server.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/return_target.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace parvel {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

const json::value kMe = json::parse(
    R"({"channelId":"c1","channelName":"채널 하나","admin":true,"discordEnabled":false,"discord":null,"botInviteUrl":null})");

using test::ReturnTarget;

class SigninInvoke : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("parvel-signin-invoke-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        accept_key("good");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // /api/me accepts exactly this key and refuses every other with 401.
    void accept_key(std::string key) {
        server_.on("GET", "/api/me", [key](const test::RecordedRequest& r) {
            if (r.header("Authorization") == "Bearer " + key) return test::ok_reply("me", kMe);
            return test::error_reply("다시 로그인해 주세요", 401);
        });
    }

    std::vector<std::string> invoke(const std::string& command, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{PARVEL_INVOKE_PATH, "--config-dir", dir_.string(), "--base-url", server_.base_url(),
                                      "--ca-file", test::FakeParvelServer::ca_file().string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(command);
        argv.push_back("{}");
        return argv;
    }

    // Reads the sign-in address the runner would open and where the browser must come back.
    ReturnTarget opened(test::ChildProcess& child) {
        const auto url = child.wait_stderr_line("open ", 10s);
        EXPECT_TRUE(url.has_value()) << "parvel-invoke did not open the sign-in page";
        if (!url) return {};
        EXPECT_EQ(url->rfind(server_.base_url() + "/auth/login?app=", 0), 0u) << *url;
        const auto target = test::return_target(*url);
        EXPECT_TRUE(target) << *url;
        return target.value_or(ReturnTarget{});
    }

    // curl as the browser: the status code it saw.
    static std::string curl_return(const ReturnTarget& t, const std::string& query) {
        const auto end = test::run_program({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                            "http://127.0.0.1:" + std::to_string(t.port) + "/done?" + query});
        return end.out;
    }

    static json::value answer_of(const test::ChildProcess::Ended& end) {
        return json::parse(end.out);
    }

    test::ChildProcess::Ended run(const std::string& command) {
        return test::run_program(invoke(command));
    }

    test::FakeParvelServer server_;
    std::filesystem::path dir_;
};

// One test, in order, because the real credential store is shared by everything in the session.
TEST_F(SigninInvoke, LoginWithCurlThenSessionRestoresKeepsAndForgetsTheKey) {
    // Start from no stored key, whatever an earlier run left: a refused key is forgotten.
    accept_key("none");
    run("session");
    accept_key("good");
    server_.clear_requests();
    EXPECT_EQ(answer_of(run("session")), json::value(nullptr));
    EXPECT_TRUE(server_.requests().empty()) << "session without a stored key must not call the server";

    {  // A wrong token first, then the right one.
        test::ChildProcess login(invoke("login"));
        const ReturnTarget t = opened(login);
        EXPECT_EQ(curl_return(t, "an=" + std::string(32, 'f') + "&k=good"), "400");
        EXPECT_EQ(curl_return(t, "an=" + t.token + "&k=good"), "200");
        const auto end = login.wait_end(10s);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->exit_code, 0) << end->err;
        EXPECT_EQ(answer_of(*end), kMe);
        EXPECT_NE(end->err.find("focus"), std::string::npos);
        EXPECT_EQ(end->err.find("good"), std::string::npos) << "the server key must not be printed";
    }

    server_.clear_requests();
    EXPECT_EQ(answer_of(run("session")), kMe);  // the stored key came back
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("Authorization"), "Bearer good");

    {  // A command after session in the same run uses the restored key.
        server_.clear_requests();
        auto argv = invoke("session");
        argv.push_back("me");
        const auto end = test::run_program(argv);
        EXPECT_EQ(end.exit_code, 0) << end.err;
        const auto newline = end.out.find('\n');
        ASSERT_NE(newline, std::string::npos) << end.out;
        EXPECT_EQ(json::parse(end.out.substr(0, newline)), kMe);
        EXPECT_EQ(json::parse(end.out.substr(newline + 1)), kMe);
        ASSERT_EQ(server_.requests().size(), 2u);
        EXPECT_EQ(server_.requests()[1].header("Authorization"), "Bearer good");
    }

    server_.on("GET", "/api/me", test::error_reply("점검 중이에요", 500));
    auto failed = run("session");
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(answer_of(failed), (json::object{{"code", "error"}, {"message", "점검 중이에요"}}));
    accept_key("good");
    EXPECT_EQ(answer_of(run("session")), kMe);  // kept through the failure

    accept_key("other");
    EXPECT_EQ(answer_of(run("session")), json::value(nullptr));  // 401: forgotten
    server_.clear_requests();
    EXPECT_EQ(answer_of(run("session")), json::value(nullptr));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SigninInvoke, DeniedAndFailedReturns) {
    struct Case {
        std::string query;
        json::value answer;
    } cases[] = {
        {"denied=%EC%B1%84%EB%84%90",
         json::object{{"code", "denied"},
                      {"message", "'채널' 채널은 아직 허용되지 않았어요. 관리자에게 허용을 부탁한 뒤 다시 로그인해 주세요."}}},
        {"error=server", json::object{{"code", "error"}, {"message", "서버에 저장하지 못했어요. 잠시 뒤 앱에서 다시 해 주세요."}}},
    };
    for (const auto& c : cases) {
        test::ChildProcess login(invoke("login"));
        const ReturnTarget t = opened(login);
        EXPECT_EQ(curl_return(t, "an=" + t.token + "&" + c.query), "200");
        const auto end = login.wait_end(10s);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->exit_code, 1);
        EXPECT_EQ(answer_of(*end), c.answer) << end->out;
        EXPECT_TRUE(server_.requests().empty());
    }
}

TEST_F(SigninInvoke, LoginTimesOutWithAShortenedLimit) {
    test::ChildProcess login(invoke("login", {"--wait-limit-ms", "500"}));
    const ReturnTarget t = opened(login);
    const auto end = login.wait_end(10s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exit_code, 1);
    EXPECT_EQ(answer_of(*end),
              (json::object{{"code", "error"}, {"message", "시간 안에 끝나지 않았어요. 다시 해 주세요."}}));
    EXPECT_EQ(end->err.find("focus"), std::string::npos);
    EXPECT_EQ(curl_return(t, "an=" + t.token + "&k=good"), "000");  // nothing listens any more
}

}  // namespace
}  // namespace parvel
