// discord_link from end to end: the command table, the fake Parvel server, and raw HTTP requests
// to the loopback listener playing the browser that comes back from Discord.
#include "tests/unit/app/commands/server_fixture.hpp"

#include "core/loopback/query_map.hpp"
#include "core/loopback/result_page.hpp"
#include "core/texts.hpp"
#include "tests/support/raw_http.hpp"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace parvel::test {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
using test::CommandAnswer;

// The address the fake start reply returns by default. It passes the host check, and waiting()
// expects the opener to receive exactly this string.
const char* const kConsent = "https://discord.com/oauth2/authorize?client_id=1&state=s";
// The account the fake finish endpoint returns under "discord". kLinked parses the same text, so a
// linked command must resolve with the server's value unchanged.
const char* const kAccount = R"({"id":"123","name":"디코 이름"})";

// How many of this process's sockets listen on 127.0.0.1 right now.
int own_loopback_listeners() {
    // Socket inodes among this process's open descriptors. The TCP table lists every socket in the
    // network namespace, so only rows whose inode is in this set are ours.
    std::set<std::string> inodes;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(fds)) {
            char target[128] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            // readlink writes no terminator; the buffer is pre-zeroed and one byte is kept free. A
            // failure (n <= 0) gives an empty view, which matches no prefix and is skipped.
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            const std::string_view t(target, n > 0 ? static_cast<std::size_t>(n) : 0);
            // A target such as "socket:[4711]" becomes "4711": substr drops the 8-character prefix
            // and, through the size - 9 length, the closing bracket. That matches the inode column
            // of the table.
            if (t.starts_with("socket:[")) inodes.emplace(t.substr(8, t.size() - 9));
        }
        ::closedir(fds);
    }
    // Each row holds slot, local and remote address, state, queues, timer, retransmits, uid,
    // timeout and inode, split by whitespace. Only the state, local address and inode are used.
    std::ifstream tcp("/proc/self/net/tcp");
    std::string line;
    std::getline(tcp, line);  // header
    int count = 0;
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
        fields >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
        if (st == "0A" && local.starts_with("0100007F:") && inodes.contains(inode)) ++count;
    }
    return count;
}

class DiscordLink : public ServerCommands {
protected:
    // The limits are passed through so ShortDiscordWait can shrink the wait. The start route reads
    // start_reply_ under mutex_ because a test may swap the reply while the fake server is
    // answering.
    explicit DiscordLink(loopback::Limits limits = {}) : ServerCommands(limits) {
        server_.on("POST", "/api/discord/start", [this](const test::RecordedRequest&) {
            std::lock_guard lock(mutex_);
            return start_reply_;
        });
        // Unless a test registers the route again, the finish always succeeds with kAccount.
        server_.on("POST", "/api/discord/finish", test::ok_reply("discord", json::parse(kAccount)));
    }

    // Makes the next start reply carry this value as "url", so it can be a non-string or a refused
    // address.
    void consent_url(const json::value& url) {
        std::lock_guard lock(mutex_);
        start_reply_ = test::ok_reply("url", url);
    }
    void start_reply(test::FakeReply reply) {
        std::lock_guard lock(mutex_);
        start_reply_ = std::move(reply);
    }

    // Where the command's listener waits and the "an" token a browser return must carry.
    struct Listener {
        std::uint16_t port = 0;
        std::string token;
    };

    // The port and token the n-th start request carried (counted from 1), waiting for it.
    Listener started(std::size_t n = 1) {
        // Polls up to 2000 times at 5 ms, about 10 s, for the n-th start request to be recorded.
        for (int i = 0; i < 2000; ++i) {
            std::size_t seen = 0;
            for (const auto& r : server_.requests()) {
                // seen counts only start requests, so n = 2 skips past the first link's start even
                // when other requests come between.
                if (r.target != "/api/discord/start" || ++seen != n) continue;
                const json::value body = json::parse(r.body);
                // Rebuilds {"an":"<token>","app":<port>} from the parsed values and compares byte
                // for byte. This pins key order, no whitespace and a numeric port.
                EXPECT_EQ(r.body, R"({"an":")" + std::string(body.at("an").as_string()) + R"(","app":)" +
                                      std::to_string(body.at("app").as_int64()) + "}");
                const std::string token(body.at("an").as_string());
                // The token must be 32 lowercase hex characters.
                EXPECT_EQ(token.size(), 32u);
                EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
                return {static_cast<std::uint16_t>(body.at("app").as_int64()), token};
            }
            std::this_thread::sleep_for(5ms);
        }
        // On timeout, the returned Listener has port 0 and an empty token.
        ADD_FAILURE() << "no start request";
        return {};
    }

    // The browser was sent to the consent page and the wait holds the slot.
    Listener waiting(std::size_t n = 1) {
        const Listener l = started(n);
        EXPECT_EQ(opener_.wait_url(n), kConsent);
        // Polls up to 400 × 5 ms, about 2 s, for the command to register in state_->waiting before
        // the test checks it.
        for (int i = 0; i < 400 && state_->waiting.empty(); ++i) std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(state_->waiting.empty());
        return l;
    }

    // Sends one bare HTTP/1.1 GET with a matching Host header, as the returning browser would. The
    // query and path go in unencoded, so tests can send wrong tokens, paths or case.
    static RawReply browser_return(const Listener& l, const std::string& query, const std::string& path = "/discord") {
        return exchange(l.port, {"GET " + path + "?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(l.port) +
                                 "\r\n\r\n"});
    }

    // All finish requests the fake server recorded, in arrival order.
    std::vector<test::RecordedRequest> finishes() {
        std::vector<test::RecordedRequest> out;
        for (auto& r : server_.requests())
            if (r.target == "/api/discord/finish") out.push_back(r);
        return out;
    }

    std::mutex mutex_;
    // By default the start returns kConsent as "url".
    test::FakeReply start_reply_ = test::ok_reply("url", json::value(kConsent));
};

struct ReturnCase {
    const char* name;
    std::string query;  // after "an=<token>"
    loopback::ResultPage page;
    // nullopt means no finish request may be sent for this return.
    std::optional<const char*> finish_body;  // the finish request, when one is made
    CommandAnswer answer;
};

// Only this page has the third field true. It is also served for a code without a state, where the
// answer still fails.
const loopback::ResultPage kReturnedPage{"디스코드에서 돌아왔어요", "앱에서 연결을 마무리하고 있어요. 이 창은 닫아도 돼요.", true};
const loopback::ResultPage kDeclinedPage{"연결을 취소했어요", "디스코드에서 연결을 취소했어요. 앱에서 다시 시작할 수 있어요.", false};
const loopback::ResultPage kFailedPage{"디스코드 연결에 실패했어요", "앱에서 다시 시작해 주세요.", false};
const CommandAnswer kLinked{true, json::parse(kAccount)};
const CommandAnswer kDeclined = failure("cancelled", "디스코드에서 연결을 취소했어요.");
const CommandAnswer kFailed = failure("error", "디스코드 연결에 실패했어요. 다시 해 주세요.");

// Tracing the first row: "+" decodes to a space and %2B to "+", giving "c 1+"; %26 and the UTF-8
// escapes give "s&상". With both code and state present, error is ignored. The last repeated key
// wins, and a bare "state" counts as present and empty. error matches only exactly "denied", and
// keys are case-sensitive.
const ReturnCase kReturns[] = {
    {"code_and_state", "&code=c+1%2B&state=s%26%EC%83%81", kReturnedPage, R"({"code":"c 1+","state":"s&상"})", kLinked},
    {"code_state_and_error", "&error=denied&state=S&code=C", kReturnedPage, R"({"code":"C","state":"S"})", kLinked},
    {"empty_code_and_state", "&code=&state", kReturnedPage, R"({"code":"","state":""})", kLinked},
    {"repeated_code_keeps_last", "&code=a&code=b&state=s", kReturnedPage, R"({"code":"b","state":"s"})", kLinked},
    {"denied", "&error=denied", kDeclinedPage, std::nullopt, kDeclined},
    {"denied_with_state", "&state=s&error=denied", kDeclinedPage, std::nullopt, kDeclined},
    {"code_without_state", "&code=c", kReturnedPage, std::nullopt, kFailed},
    {"code_without_state_but_denied", "&code=c&error=denied", kReturnedPage, std::nullopt, kDeclined},
    {"denied_other_case", "&error=Denied", kFailedPage, std::nullopt, kFailed},
    {"denied_inside_longer_text", "&error=access_denied", kFailedPage, std::nullopt, kFailed},
    {"other_error", "&error=server", kFailedPage, std::nullopt, kFailed},
    {"state_alone", "&state=s", kFailedPage, std::nullopt, kFailed},
    {"nothing", "", kFailedPage, std::nullopt, kFailed},
    {"key_case_differs", "&Code=c&State=s", kFailedPage, std::nullopt, kFailed},
};

// Lets gtest print a parameter by its name instead of its bytes.
void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.name; }

class DiscordReturn : public DiscordLink, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(DiscordReturn, ShowsThePageFocusesAndDecides) {
    const ReturnCase& c = GetParam();
    auto answer = start("discord_link");
    const Listener l = waiting();
    // The window is not focused before the browser comes back.
    EXPECT_EQ(window_.focused.load(), 0);

    const RawReply reply = browser_return(l, "an=" + l.token + c.query);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, loopback::result_page_html(c.page));

    // Every row must also focus the window once. This holds for declined and failed returns too.
    EXPECT_EQ(within(answer), c.answer);
    EXPECT_EQ(window_.focused.load(), 1);
    const auto finish = finishes();
    if (c.finish_body) {
        ASSERT_EQ(finish.size(), 1u);
        EXPECT_EQ(finish[0].body, *c.finish_body);
        // The finish carries the key of the signed-in fixture user.
        EXPECT_EQ(finish[0].header("authorization"), "Bearer key-1");
    } else {
        EXPECT_TRUE(finish.empty());
    }
    // Any 200 return closes the listener and frees the slot, whatever the answer.
    EXPECT_TRUE(connection_refused(l.port));
    EXPECT_TRUE(state_->waiting.empty());
}

INSTANTIATE_TEST_SUITE_P(Discord, DiscordReturn, ::testing::ValuesIn(kReturns),
                         [](const auto& info) { return std::string(info.param.name); });

// A wrong or missing token gets 400, and any path but exactly "/discord" gets 404. None of these
// ends the wait, focuses the window or sends a finish.
TEST_F(DiscordLink, WrongReturnsDoNotEndTheWait) {
    auto answer = start("discord_link");
    const Listener l = waiting();
    EXPECT_EQ(browser_return(l, "an=" + std::string(32, '0') + "&code=c&state=s").status, 400);
    EXPECT_EQ(browser_return(l, "code=c&state=s").status, 400);
    EXPECT_EQ(browser_return(l, "an=" + l.token + "&code=c&state=s", "/done").status, 404);
    EXPECT_EQ(browser_return(l, "an=" + l.token + "&code=c&state=s", "/Discord").status, 404);
    // The listener ends the wait only with a 200, so its answers above already show that none of
    // the wrong returns ended it.
    EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(window_.focused.load(), 0);
    EXPECT_TRUE(finishes().empty());

    // After the wrong returns, the right one still links.
    EXPECT_EQ(browser_return(l, "an=" + l.token + "&code=c&state=s").status, 200);
    EXPECT_EQ(within(answer), kLinked);
    EXPECT_EQ(window_.focused.load(), 1);
}

TEST_F(DiscordLink, CancelWaitEndsItAndClosesTheListener) {
    auto answer = start("discord_link");
    const Listener l = waiting();
    // cancel_wait itself resolves with null. The waiting command fails as cancelled, with no focus
    // and no finish.
    EXPECT_EQ(call("cancel_wait"), (CommandAnswer{true, nullptr}));
    EXPECT_EQ(within(answer), failure("cancelled", "취소했어요."));
    EXPECT_TRUE(connection_refused(l.port));
    EXPECT_EQ(window_.focused.load(), 0);
    EXPECT_TRUE(finishes().empty());
}

// Starting a login while a link waits cancels the link. The login's browser open is the second one
// the opener records.
TEST_F(DiscordLink, ALoginStartedMeanwhileCancelsIt) {
    auto link = start("discord_link");
    const Listener l = waiting();
    auto login = start("login");
    const auto login_url = opener_.wait_url(2);
    ASSERT_TRUE(login_url);
    // rfind(…, 0) == 0 checks that the login URL starts with the server's login address.
    EXPECT_EQ(login_url->rfind(server_.base_url() + "/auth/login?app=", 0), 0u) << *login_url;

    EXPECT_EQ(within(link), failure("cancelled", "취소했어요."));
    EXPECT_TRUE(connection_refused(l.port));
    EXPECT_EQ(window_.focused.load(), 0);

    // The login holds the slot now; cancel_wait ends it in turn.
    for (int i = 0; i < 400 && state_->waiting.empty(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(call("cancel_wait"), (CommandAnswer{true, nullptr}));
    EXPECT_EQ(within(login), failure("cancelled", "취소했어요."));
}

// A second link cancels the first and gets a new port and token.
TEST_F(DiscordLink, ASecondLinkCancelsTheFirstAndWaitsOnItsOwnListener) {
    auto first = start("discord_link");
    const Listener one = waiting(1);
    auto second = start("discord_link");
    const Listener two = started(2);
    EXPECT_EQ(within(first), failure("cancelled", "취소했어요."));
    EXPECT_NE(one.port, two.port);
    EXPECT_NE(one.token, two.token);
    EXPECT_TRUE(connection_refused(one.port));

    // The second listener refuses the first token with 400. It accepts only its own.
    EXPECT_EQ(browser_return(two, "an=" + one.token + "&code=c&state=s").status, 400);
    EXPECT_EQ(browser_return(two, "an=" + two.token + "&code=c&state=s").status, 200);
    EXPECT_EQ(within(second), kLinked);
}

// The finish goes out with the key held when the command began, also after a sign-out meanwhile.
TEST_F(DiscordLink, FinishUsesTheClientCopiedAtTheStart) {
    auto answer = start("discord_link");
    const Listener l = waiting();
    // The sign-out happens between start and return.
    sign_out();
    EXPECT_EQ(browser_return(l, "an=" + l.token + "&code=c&state=s").status, 200);
    EXPECT_EQ(within(answer), kLinked);
    const auto finish = finishes();
    ASSERT_EQ(finish.size(), 1u);
    EXPECT_EQ(finish[0].header("authorization"), "Bearer key-1");
}

// For each reply, the browser still gets the returned page. The command then fails by the finish:
// 400 gives "error" and 401 gives "unauthorized". A null, missing or non-string-id "discord" fails
// with code "error" and the decode prefix.
TEST_F(DiscordLink, AFailedFinishFailsTheCommandAfterTheGreenPage) {
    const std::pair<test::FakeReply, CommandAnswer> cases[] = {
        {test::error_reply("만료된 요청이에요", 400), failure("error", "만료된 요청이에요")},
        {test::error_reply("다시 로그인해 주세요", 401), failure("unauthorized", "다시 로그인해 주세요")},
        {test::ok_reply("discord", nullptr), {}},
        {test::FakeReply{200, R"({"ok":true})"}, {}},
        {test::ok_reply("discord", json::parse(R"({"id":5,"name":"x"})")), {}},
    };
    for (const auto& [reply, expected] : cases) {
        SCOPED_TRACE(reply.body);
        server_.on("POST", "/api/discord/finish", reply);
        // Each earlier iteration opened the browser once and sent one start. Counting from before
        // + 1 therefore picks this iteration's start request.
        const std::size_t before = opener_.count();
        auto answer = start("discord_link");
        const Listener l = waiting(before + 1);
        EXPECT_EQ(browser_return(l, "an=" + l.token + "&code=c&state=s").body, loopback::result_page_html(kReturnedPage));
        const CommandAnswer got = within(answer);
        if (expected.value.is_null()) {
            ASSERT_FALSE(got.resolved) << got.text();
            EXPECT_EQ(got.value.at("code"), "error");
            EXPECT_EQ(std::string(got.value.at("message").as_string()).rfind(texts::kApiDecodePrefix, 0), 0u)
                << got.text();
        } else {
            EXPECT_EQ(got, expected);
        }
    }
}

// A consent address other than https on Discord's own host is never opened.
TEST_F(DiscordLink, AConsentUrlOffTheDiscordHostIsRefused) {
    // Each address fails with the same message. A start request is still made and the listener is
    // opened, then closed.
    const json::value refused[] = {
        "http://discord.com/oauth2/authorize",
        "https://evil.example/oauth2/authorize",
        "https://sub.discord.com/oauth2/authorize",
        "https://discord.com.evil.example/",
        "https://discord.com@evil.example/",
        "javascript:alert(1)",
        "discord.com/oauth2/authorize",
        "",
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(json::serialize(refused[i]));
        consent_url(refused[i]);
        EXPECT_EQ(call("discord_link"), failure("error", "열 수 없는 주소예요."));
        // The i-th start belongs to the i-th refused address, since each iteration sends exactly
        // one.
        const Listener l = started(i + 1);
        EXPECT_TRUE(connection_refused(l.port));
    }
    EXPECT_EQ(opener_.count(), 0u);
    EXPECT_TRUE(state_->waiting.empty());
    EXPECT_EQ(window_.focused.load(), 0);
    EXPECT_TRUE(finishes().empty());
}

TEST_F(DiscordLink, ABrowserThatCannotStartFailsAndClosesTheListener) {
    opener_.fail_with("no handler for https");
    // The opener's error text is appended after the colon.
    EXPECT_EQ(call("discord_link"), failure("error", "브라우저를 열지 못했어요: no handler for https"));
    EXPECT_TRUE(connection_refused(started().port));
    EXPECT_TRUE(state_->waiting.empty());
}

TEST_F(DiscordLink, AFailedStartClosesTheListenerWithoutABrowser) {
    // A 403 maps to "error" and a 401 to "unauthorized". A non-string or missing "url" fails as a
    // decode error. In every case no browser opens, and the listener that the start request
    // advertised is closed.
    const std::pair<test::FakeReply, CommandAnswer> cases[] = {
        {test::error_reply("디스코드 기능이 꺼져 있어요", 403), failure("error", "디스코드 기능이 꺼져 있어요")},
        {test::error_reply("키가 바뀌었어요", 401), failure("unauthorized", "키가 바뀌었어요")},
        {test::ok_reply("url", 42), {}},
        {test::FakeReply{200, R"({"ok":true})"}, {}},
    };
    std::size_t n = 0;
    for (const auto& [reply, expected] : cases) {
        SCOPED_TRACE(reply.body);
        start_reply(reply);
        const CommandAnswer got = call("discord_link");
        if (expected.value.is_null()) {
            ASSERT_FALSE(got.resolved) << got.text();
            EXPECT_EQ(got.value.at("code"), "error");
            EXPECT_EQ(std::string(got.value.at("message").as_string()).rfind(texts::kApiDecodePrefix, 0), 0u);
        } else {
            EXPECT_EQ(got, expected);
        }
        // n counts start requests across all iterations.
        EXPECT_TRUE(connection_refused(started(++n).port));
    }
    EXPECT_EQ(opener_.count(), 0u);
}

TEST_F(DiscordLink, WithoutAKeyNothingIsSentAndNoListenerIsLeft) {
    sign_out();
    // Counts listeners before and after, so even a briefly opened loopback listener left behind
    // would change the number.
    const int before = own_loopback_listeners();
    EXPECT_EQ(call("discord_link"), failure("unauthorized", "먼저 로그인해 주세요."));
    EXPECT_EQ(own_loopback_listeners(), before);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(opener_.count(), 0u);
}

class ShortDiscordWait : public DiscordLink {
protected:
    // The overall wait is 400 ms, so a return that never comes ends the command quickly. The read
    // limits apply per connection.
    ShortDiscordWait() : DiscordLink({.overall = 400ms, .read = 200ms, .read_bytes = 16384}) {}
};

TEST_F(ShortDiscordWait, NoReturnInTimeFailsWithoutFocusing) {
    auto answer = start("discord_link");
    const Listener l = waiting();
    // The timeout answer fails with "error". It ends the wait without focusing the window and
    // closes the listener.
    EXPECT_EQ(within(answer), failure("error", "시간 안에 끝나지 않았어요. 다시 해 주세요."));
    EXPECT_EQ(window_.focused.load(), 0);
    EXPECT_TRUE(connection_refused(l.port));
    EXPECT_TRUE(state_->waiting.empty());
}

}  // namespace
}  // namespace parvel::test
