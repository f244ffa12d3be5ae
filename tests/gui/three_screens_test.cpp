// The allow list and the Discord screen in the real window, against the fake Parvel server: an
// administrator allows a channel found by search, withdraws another after the dialog, then links
// Discord through a browser that comes back to the program, and sees who sits in the voice channel.
#include "tests/gui/page_actions.hpp"
#include "tests/gui/signed_in_window.hpp"
#include "tests/support/raw_http.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace parvel::test {
namespace {

namespace json = boost::json;
using test::ok_reply;
using test::RecordedRequest;

// start() saves this key in the test keyring before it launches the program, which then signs in
// with it.
constexpr const char* kKey = "three-screens-key-0123";
// The page on show: the Discord page stays built, hidden, while another page shows.
constexpr const char* kShownPage = "//div[contains(concat(' ', @class, ' '), ' page ') and not(@hidden)]";
constexpr const char* kConsent = "https://discord.com/oauth2/authorize?client_id=1&state=s1";

// admin and discordEnabled are both true, which gives the four-entry navigation the test checks
// first.
const json::value kMe = json::parse(
    R"({"channelId":"ch-me","channelName":"관리자 나","admin":true,"discordEnabled":true,"discord":null,"botInviteUrl":null})");
const json::value kMeRow = json::parse(
    R"({"channelId":"ch-me","channelName":"관리자 나","imageUrl":null,"addedAt":1,"lastLoginAt":1773550800,"admin":true})");
// This is the row the test withdraws through the dialog.
const json::value kOldRow = json::parse(
    R"({"channelId":"ch-old","channelName":"옛 채널","imageUrl":null,"addedAt":2,"lastLoginAt":null,"admin":false})");
// The POST handler appends this row; its channelId matches the single search hit.
const json::value kNewRow = json::parse(
    R"({"channelId":"ch-new","channelName":"새 채널","imageUrl":null,"addedAt":3,"lastLoginAt":null,"admin":false})");
const json::value kHits = json::parse(
    R"([{"channelId":"ch-new","channelName":"새 채널","imageUrl":null,"verified":false,"followers":12,"live":false}])");
// One member is flagged bot:true, so the page should put a badge on that member's chip.
const json::value kVoice = json::parse(
    R"({"status":"ok","guild":{"id":"g","name":"합방 서버"},"channel":{"id":"v","name":"수다방"},"botInChannel":false,)"
    R"("members":[{"id":"u1","name":"앤","avatar":null,"bot":false},{"id":"b1","name":"파벨봇","avatar":null,"bot":true}]})");

// The browser coming back from Discord's consent page to the program's loopback listener.
int browser_return(std::uint16_t port, const std::string& target) {
    // Sends one raw GET to the program's loopback listener and returns only the HTTP status.
    return test::exchange(port, {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}).status;
}

// The server's handlers change members_ while the test reads from it, so all access goes through
// mutex_.
class ThreeScreens : public SignedInWindow {
protected:
    void SetUp() override {
        // The routes are set before start() launches the program, so its first requests already
        // find them.
        server_.on("GET", "/api/me", ok_reply("me", kMe));
        server_.on("GET", "/api/crops", ok_reply("crops", json::object{}));
        server_.on("GET", "/api/voice-links", ok_reply("links", json::object{}));
        server_.on("GET", "/api/search", ok_reply("channels", kHits));
        server_.on("GET", "/api/admin/members", [this](const RecordedRequest&) { return members_reply(); });
        // The handler appends kNewRow whatever the body says; the test checks the body on its own
        // afterwards.
        server_.on("POST", "/api/admin/members", [this](const RecordedRequest&) {
            std::lock_guard lock(mutex_);
            members_.push_back(kNewRow);
            return members_reply_locked();
        });
        // The channel id is the text after "ch=" in the target, so "?ch=ch-old" removes the ch-old
        // row.
        server_.on("DELETE", "/api/admin/members", [this](const RecordedRequest& r) {
            std::lock_guard lock(mutex_);
            const auto gone = r.target.substr(r.target.find("ch=") + 3);
            std::erase_if(members_, [&](const json::value& m) { return m.at("channelId").as_string() == gone; });
            return members_reply_locked();
        });
        server_.on("POST", "/api/discord/start", ok_reply("url", json::value(kConsent)));
        server_.on("POST", "/api/discord/finish", ok_reply("discord", json::parse(R"({"id":"d1","name":"디코 관리자"})")));
        server_.on("GET", "/api/voice/where", ok_reply("voice", kVoice));

        ASSERT_NO_FATAL_FAILURE(start("three", kKey));
    }

    // members_reply takes the lock itself, while handlers that already hold it call
    // members_reply_locked; std::mutex is not recursive, so locking it twice would deadlock.
    test::FakeReply members_reply() {
        std::lock_guard lock(mutex_);
        return members_reply_locked();
    }
    test::FakeReply members_reply_locked() { return ok_reply("members", json::array(members_.begin(), members_.end())); }

    // Keeps only the recorded requests that match both the method and the path.
    std::vector<RecordedRequest> requests_to(const std::string& method, const std::string& path) {
        auto all = server_.requests();
        std::erase_if(all, [&](const RecordedRequest& r) { return r.method != method || r.path() != path; });
        return all;
    }

    bool says(const std::string& condition) { return page_says(*wd_, condition); }
    std::string text(const std::string& css) { return text_of(*wd_, css); }
    // Serializing the label as JSON makes it a double-quoted XPath literal; the scope is an XPath
    // expression, and the search looks below it for a button whose normalized text equals the
    // label.
    bool click_button(const std::string& scope, const std::string& label) {
        return click(*wd_, scope + "//button[normalize-space(.)=" + json::serialize(json::string(label)) + "]", "xpath");
    }

    std::mutex mutex_;
    // It starts with the admin's own row and the old one, so the list shows two rows under the
    // heading (2).
    std::vector<json::value> members_{kMeRow, kOldRow};
};

TEST_F(ThreeScreens, AllowListThenDiscordLinkAndVoiceMembers) {
    // Signed in from the stored key: an admin with Discord sees all four pages.
    // The first look waits for the program's start and sign-in too, which a loaded machine slows.
    ASSERT_TRUE(page_says(*wd_, "document.querySelectorAll('.nav-item').length === 4", std::chrono::seconds(60)))
        << text(".sidebar");
    EXPECT_EQ(wd_->eval("return [...document.querySelectorAll('.nav-item')].map(e => e.textContent).join('|')"),
              json::value("방송 찾기|디스코드 초록불|허용 관리|설정"));

    // The allow list, read at the visit.
    ASSERT_TRUE(click_button("//nav", "허용 관리"));
    // The ?. operator keeps the expression from throwing before any card exists, so the poll
    // returns false until the list has loaded.
    ASSERT_TRUE(says("document.querySelectorAll('.page:not([hidden]) .narrow-page .card')[0]?.querySelectorAll('.row').length === 2"))
        << text(".page:not([hidden]) .narrow-page");
    EXPECT_EQ(text(".page:not([hidden]) .narrow-page .card .card-head h2"), "허용한 사람 (2)");

    // A channel found by search is allowed and turns "허용됨" at once.
    ASSERT_TRUE(type_and_enter(*wd_, ".page:not([hidden]) .narrow-page .search-box input", "새"));
    ASSERT_TRUE(says("[...document.querySelectorAll('.page:not([hidden]) .narrow-page .card')][1].querySelector('.rows .row button')"));
    // The second card on the shown page holds the search results; XPath counts from 1, so [2] here
    // is the card at index 1 in the JavaScript queries.
    ASSERT_TRUE(click_button("(" + std::string(kShownPage) + "//section[contains(@class,'card')])[2]", "허용"));
    ASSERT_TRUE(says("[...document.querySelectorAll('.page:not([hidden]) .narrow-page .card')][1].querySelector('.rows .badge-ok')"))
        << text(".page:not([hidden]) .narrow-page");
    // Exactly one POST means the single click sent one request.
    const auto adds = requests_to("POST", "/api/admin/members");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(json::parse(adds[0].body), json::parse(R"({"channelId":"ch-new"})"));
    // The count rises from 2 to 3 because the page shows the list that the POST reply returned.
    EXPECT_EQ(text(".page:not([hidden]) .narrow-page .card .card-head h2"), "허용한 사람 (3)");

    // Withdrawing asks first: 취소 sends nothing, the danger button sends the removal.
    const std::string old_row = "//div[contains(concat(' ', @class, ' '), ' row ')][.//span[normalize-space(.)='옛 채널']]";
    // The first click only opens the confirmation dialog.
    ASSERT_TRUE(click_button(old_row, "허용 취소"));
    ASSERT_TRUE(says("document.querySelector('.dialog')"));
    EXPECT_EQ(text(".dialog p"), "'옛 채널' 채널의 허용을 취소할까요? 이 사람이 OBS에 넣은 방송도 1분 안에 멈춰요.");
    ASSERT_TRUE(click_button("//div[contains(@class,'dialog')]", "취소"));
    // It waits for the overlay to close before checking that cancelling sent no DELETE.
    ASSERT_TRUE(says("!document.querySelector('.overlay')"));
    EXPECT_TRUE(requests_to("DELETE", "/api/admin/members").empty());
    ASSERT_TRUE(click_button(old_row, "허용 취소"));
    // The second attempt confirms with the danger button, which sends the removal.
    ASSERT_TRUE(click(*wd_, ".dialog .btn-danger"));
    ASSERT_TRUE(says("document.querySelector('.page:not([hidden]) .narrow-page .card .msg-muted')")) << text(".page:not([hidden]) .narrow-page");
    EXPECT_EQ(text(".page:not([hidden]) .narrow-page .card .msg-muted"), "'옛 채널' 채널의 허용을 취소했어요.");
    const auto removals = requests_to("DELETE", "/api/admin/members");
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].target, "/api/admin/members?ch=ch-old");
    // The count drops back from 3 to 2 using the list returned by the DELETE handler.
    EXPECT_EQ(text(".page:not([hidden]) .narrow-page .card .card-head h2"), "허용한 사람 (2)");

    // Discord: the consent goes to the browser, which comes back to the program's listener.
    ASSERT_TRUE(click_button("//nav", "디스코드 초록불"));
    ASSERT_TRUE(click_button(kShownPage, "디스코드 연결"));
    ASSERT_TRUE(eventually([&] { return read_file(env_->browser.record) == kConsent; })) << read_file(env_->browser.record);
    // The spinner shows the page waiting for the browser to come back.
    ASSERT_TRUE(says("document.querySelector('.page:not([hidden]) .narrow-page .card .spinner-small')"));
    const auto starts = requests_to("POST", "/api/discord/start");
    ASSERT_EQ(starts.size(), 1u);
    const auto start = json::parse(starts[0].body);
    // The program reports its listener's port under "app" in the start request and a value under
    // "an" that the return request must carry back.
    const auto port = static_cast<std::uint16_t>(start.at("app").as_int64());
    // The return request carries code c1 and the state s1 from kConsent, and the listener must
    // answer 200.
    EXPECT_EQ(browser_return(port, "/discord?an=" + std::string(start.at("an").as_string()) + "&code=c1&state=s1"), 200);
    ASSERT_TRUE(says("document.querySelector('.page:not([hidden]) .narrow-page .card strong')")) << text(".page:not([hidden]) .narrow-page");
    EXPECT_EQ(text(".page:not([hidden]) .narrow-page .card strong"), "디코 관리자");
    const auto finishes = requests_to("POST", "/api/discord/finish");
    ASSERT_EQ(finishes.size(), 1u);
    // The program sends the code and state on to the finish request exactly as it received them.
    EXPECT_EQ(json::parse(finishes[0].body), json::parse(R"({"code":"c1","state":"s1"})"));

    // The voice channel with its members, the bot marked.
    ASSERT_TRUE(click_button(kShownPage, "내 음성 채널 보기"));
    // Both members, the bot included, appear as chips.
    ASSERT_TRUE(says("document.querySelectorAll('.member-chip').length === 2")) << text(".page:not([hidden]) .narrow-page");
    EXPECT_EQ(wd_->eval("return [...document.querySelectorAll('.member-chip .ellipsis')].map(e => e.textContent)"),
              json::array({"앤", "파벨봇"}));
    // text_of takes the first element matching the selector, so this expects the first badge among
    // the chips to read 봇.
    EXPECT_EQ(text(".member-chip .badge"), "봇");
    // A single GET shows the click sent one lookup.
    EXPECT_EQ(requests_to("GET", "/api/voice/where").size(), 1u);
}

}  // namespace
}  // namespace parvel::test
