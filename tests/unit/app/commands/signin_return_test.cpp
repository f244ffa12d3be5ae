// What a sign-in return means for the browser page and for the login answer.
#include "app/commands/signin.hpp"
#include "app/commands/signin_return.hpp"
#include "core/loopback/loopback_error.hpp"

#include <gtest/gtest.h>

namespace parvel {
namespace {

using loopback::QueryMap;

// The expected texts for unrecognised, config and server errors, shared by the page message and
// the CmdError.
constexpr const char* kOther = "치지직 로그인에 실패했어요. 잠시 뒤 앱에서 다시 해 주세요.";
constexpr const char* kConfig = "서버 설정이 아직 끝나지 않았어요. 관리자에게 알려 주세요.";
constexpr const char* kServer = "서버에 저장하지 못했어요. 잠시 뒤 앱에서 다시 해 주세요.";

struct Case {
    const char* name;
    QueryMap query;
    loopback::ResultPage page;
    // Either the key login goes on with, or the failure it answers.
    std::optional<std::string> key;
    std::optional<CmdError> failure;
};

// The rows show the order key, then denied, then error: a "k" value wins even when it is empty.
// The denied value is quoted into both texts without escaping, so "<b>" stays as it is. The error
// value must match exactly, so "Config" falls back to the generic text. A token alone, or a key
// spelled "K", also gets the generic text.
const Case kCases[] = {
    {"key", {{"an", "t"}, {"k", "K1"}}, {"로그인했어요", "이 창을 닫고 'Parvel' 앱으로 돌아가세요.", true}, "K1", {}},
    {"empty_key_is_still_a_key", {{"k", ""}}, {"로그인했어요", "이 창을 닫고 'Parvel' 앱으로 돌아가세요.", true}, "", {}},
    {"key_wins_over_denied_and_error",
     {{"k", "K2"}, {"denied", "x"}, {"error", "config"}},
     {"로그인했어요", "이 창을 닫고 'Parvel' 앱으로 돌아가세요.", true},
     "K2",
     {}},
    {"denied",
     {{"denied", "<b>채널</b>"}, {"error", "server"}},
     {"아직 허용되지 않은 채널이에요",
      "'<b>채널</b>' 채널은 허용 목록에 없어요. 관리자에게 허용을 부탁한 뒤 앱에서 다시 로그인해 주세요.", false},
     {},
     CmdError(CmdError::Code::Denied,
              "'<b>채널</b>' 채널은 아직 허용되지 않았어요. 관리자에게 허용을 부탁한 뒤 다시 로그인해 주세요.")},
    {"denied_empty", {{"denied", ""}},
     {"아직 허용되지 않은 채널이에요",
      "'' 채널은 허용 목록에 없어요. 관리자에게 허용을 부탁한 뒤 앱에서 다시 로그인해 주세요.", false},
     {},
     CmdError(CmdError::Code::Denied,
              "'' 채널은 아직 허용되지 않았어요. 관리자에게 허용을 부탁한 뒤 다시 로그인해 주세요.")},
    {"error_config", {{"error", "config"}}, {"로그인하지 못했어요", kConfig, false}, {}, error(kConfig)},
    {"error_server", {{"error", "server"}}, {"로그인하지 못했어요", kServer, false}, {}, error(kServer)},
    {"error_config_other_case", {{"error", "Config"}}, {"로그인하지 못했어요", kOther, false}, {}, error(kOther)},
    {"error_other", {{"error", "oauth"}}, {"로그인하지 못했어요", kOther, false}, {}, error(kOther)},
    {"only_the_token", {{"an", "t"}}, {"로그인하지 못했어요", kOther, false}, {}, error(kOther)},
    {"key_name_in_other_case", {{"K", "x"}}, {"로그인하지 못했어요", kOther, false}, {}, error(kOther)},
};

// login_page and returned_key read the same query, and each row checks that the page and the
// answer agree on which case applied.
TEST(SigninReturn, PageAndAnswerFollowTheOrderKeyDeniedError) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const loopback::ResultPage page = login_page(c.query);
        EXPECT_EQ(page.title, c.page.title);
        EXPECT_EQ(page.message, c.page.message);
        EXPECT_EQ(page.ok, c.page.ok);
        const auto key = returned_key(c.query);
        if (c.key) {
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(*key, *c.key);
        } else {
            // returned_key holds either the key or a CmdError, and a row without a key must come
            // back with exactly its expected failure.
            ASSERT_TRUE(key.has_error());
            EXPECT_EQ(key.error(), *c.failure);
        }
    }
}

// Loopback errors become code "error". A bind failure adds the system's text after a colon.
TEST(SigninReturn, LoopbackErrorsReachThePageAsCodeError) {
    EXPECT_EQ(CmdError::from_loopback(loopback::LoopbackError::timeout()),
              error("시간 안에 끝나지 않았어요. 다시 해 주세요."));
    EXPECT_EQ(CmdError::from_loopback(loopback::LoopbackError::bind("Too many open files")),
              error("이 PC 안의 수신 주소를 열지 못했어요: Too many open files"));
}

// The host comes back lowercased, without userinfo, port, path, query or fragment, and an IP
// address is kept as it is. Text that does not parse as a URL with a scheme gives an empty host.
TEST(SigninReturn, UrlHostIsTheHostBrowsersRead) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://parvel.dodid.kr", "parvel.dodid.kr"},
        {"HTTPS://Parvel.Dodid.KR:8443/path?q#f", "parvel.dodid.kr"},
        {"https://user:pw@host.example/", "host.example"},
        {"https://127.0.0.1:5000", "127.0.0.1"},
        {"not a url", ""},
        {"", ""},
        {"parvel.dodid.kr", ""},  // no scheme: does not parse
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(url_host(url), host) << url;
}

}  // namespace
}  // namespace parvel
