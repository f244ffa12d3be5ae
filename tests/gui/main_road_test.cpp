// The main road in the real window: a signed-in user searches a channel, opens its detail, puts it
// into OBS and copies its play URL, against the fake Parvel server and the fake OBS.
#include "tests/fakes/fake_obs.hpp"
#include "tests/gui/page_actions.hpp"
#include "tests/gui/signed_in_window.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

namespace parvel::test {
namespace {

namespace json = boost::json;
using test::ok_reply;

constexpr const char* kKey = "main-road-key-0123";

const json::value kMe = json::parse(
    R"({"channelId":"ch-me","channelName":"나","admin":false,"discordEnabled":false,"discord":null,"botInviteUrl":null})");
const json::value kHits = json::parse(
    R"([{"channelId":"ch-bird","channelName":"새의 방송","imageUrl":null,"verified":true,"followers":1200,"live":true}])");
// The still is a "data:" picture: the page loads no picture from the network here.
const json::value kLive = json::parse(
    R"({"channelId":"ch-bird","channelName":"새의 방송","live":true,"title":"낮 방송","viewers":42,"blocked":null,)"
    R"("hls":null,"llhls":null,"thumbnail":"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7"})");

// The text the X clipboard holds now, read as another client would.
std::string clipboard_text() {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

class MainRoad : public SignedInWindow {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";

        server_.on("GET", "/api/me", ok_reply("me", kMe));
        server_.on("GET", "/api/search", ok_reply("channels", kHits));
        server_.on("GET", "/api/live", ok_reply("live", kLive));
        server_.on("GET", "/api/crops", ok_reply("crops", json::object{}));
        // The account's crops after a PUT: the one just sent.
        server_.on("PUT", "/api/crops", [](const test::RecordedRequest& r) {
            auto body = json::parse(r.body).as_object();
            const json::string channel = body.at("channelId").as_string();
            body.erase("channelId");
            return ok_reply("crops", json::object{{channel, body}});
        });
        obs_.add_scene("장면 1");
        obs_.set_program_scene("장면 1");

        // OBS on "another PC" at the fake's port, without a password.
        ASSERT_NO_FATAL_FAILURE(start("road", kKey, [this](ProgramEnv& env) {
            const auto folder = std::filesystem::path(*env.env.at("XDG_CONFIG_HOME")) / "kr.dodid.parvel";
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "settings.json") << R"({"obs":{"mode":"remote","host":"127.0.0.1","port":)"
                                                    << obs_.port() << R"(},"quality":null,"sound":false})";
        }));
    }

    bool page_says(const std::string& condition) { return test::page_says(*wd_, condition); }
    std::string text_of(const std::string& css) { return test::text_of(*wd_, css); }
    void click(const std::string& css) { ASSERT_TRUE(test::click(*wd_, css)) << css; }

    parvel::test::FakeObs obs_;
};

TEST_F(MainRoad, SearchToObsAndCopyThePlayUrl) {
    // Signed in from the stored key: the search page with its focused field.
    ASSERT_TRUE(page_says("document.querySelector('.search-box input')"));
    ASSERT_TRUE(type_and_enter(*wd_, ".search-box input", "bird"));

    // The only hit opens its detail, which reads the live state.
    ASSERT_TRUE(page_says("document.querySelector('.detail-title .badge-live')"));
    EXPECT_EQ(text_of(".detail-title h2 .ellipsis"), "새의 방송");
    ASSERT_TRUE(page_says("document.querySelector('.obs-pill .dot-ok')")) << text_of(".obs-pill");

    click(".add-bar .btn-primary");
    ASSERT_TRUE(page_says("document.querySelector('.detail > .msg-ok')")) << text_of(".detail");
    EXPECT_EQ(text_of(".detail > .msg-ok"),
              "'장면 1' 장면 오른쪽 아래 1번째 칸에 '방송 - 새의 방송'을(를) 작게 넣었어요. 캐릭터만 보이게 하려면 "
              "아래 '캐릭터 영역'에서 네모를 그려 주세요.");

    // The source is in OBS, showing the channel's play page with the user's key.
    const std::string play_url = server_.base_url() + "/play?k=" + kKey + "&ch=ch-bird&q=1080";
    const auto names = obs_.input_names();
    ASSERT_NE(std::find(names.begin(), names.end(), "방송 - 새의 방송"), names.end());
    const auto settings = obs_.settings_of("방송 - 새의 방송");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->at("url"), json::value(play_url));

    // "주소 복사" writes the same address to the system clipboard, after the awaited command.
    click(".add-bar .btn-ghost");
    ASSERT_TRUE(page_says("document.querySelectorAll('.detail > .msg-ok').length === 2")) << text_of(".detail");
    EXPECT_TRUE(eventually([&] { return clipboard_text() == play_url; })) << clipboard_text();
    // The address is never on the page.
    const auto html = wd_->eval("return document.documentElement.outerHTML + document.title");
    EXPECT_EQ(std::string(html.as_string()).find(kKey), std::string::npos);

    // A character area drawn with the pointer on the still is stored and applied to the source at once.
    click(".crop-section .actions .btn");  // "네모로 지정"
    ASSERT_TRUE(page_says("document.querySelector('.thumb.editing img') && document.querySelector('.thumb img').complete"));
    // The picture ignores the pointer (its frame takes it), so the drag is placed in the viewport.
    const auto box = wd_->eval("const r = document.querySelector('.thumb img').getBoundingClientRect();"
                               "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]");
    const int cx = box.at(0).to_number<int>(), cy = box.at(1).to_number<int>();
    const auto pointer_at = [](int x, int y, int duration) {
        return json::object{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", x}, {"y", y}, {"duration", duration}};
    };
    const auto done = wd_->post("/actions", {{"actions", json::array{json::object{
        {"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}},
        {"actions", json::array{pointer_at(cx - 60, cy - 60, 0), {{"type", "pointerDown"}, {"button", 0}},
                                pointer_at(cx + 60, cy + 60, 150), {{"type", "pointerUp"}, {"button", 0}}}}}}}});
    ASSERT_TRUE(done.is_null()) << json::serialize(done);
    ASSERT_TRUE(page_says("document.querySelector('.sel.sel-editing') && document.querySelector('.crop-preview-box')"));
    click(".crop-section .actions .btn-primary");  // "이 영역 저장"
    ASSERT_TRUE(page_says("document.querySelector('.crop-section > .msg-ok')")) << text_of(".crop-section");
    EXPECT_EQ(text_of(".crop-section > .msg-ok"), "기억하고, '장면 1' 장면의 이 채널 소스 1개에 바로 적용했어요.");

    // A square still: the drawn square around the middle is cut out of the middle of the 1920 x 1080 picture.
    const auto puts = server_.requests();
    const auto put = std::find_if(puts.begin(), puts.end(), [](const auto& r) { return r.method == "PUT"; });
    ASSERT_NE(put, puts.end());
    const auto crop = json::parse(put->body).as_object();
    const auto side = [&](const char* k) { return crop.at(k).to_number<std::int64_t>(); };
    EXPECT_EQ(crop.at("channelId"), json::value("ch-bird"));
    EXPECT_NEAR(side("left"), side("right"), 2);
    EXPECT_NEAR(side("top"), side("bottom"), 2);
    EXPECT_GT(side("left"), 420);  // past the side band of a square picture
    EXPECT_GT(side("top"), 0);
    const auto types = obs_.request_types();
    EXPECT_EQ(std::count(types.begin(), types.end(), "SetSceneItemTransform"), 2);
}

}  // namespace
}  // namespace parvel::test
