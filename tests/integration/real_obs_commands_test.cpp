// The OBS commands through the command table against the real OBS Studio, started headless.
#include "core/build_settings.hpp"
#include "tests/fakes/command_harness.hpp"
#include "tests/integration/real_obs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace parvel {
namespace {

using test::Answer;
using test::CommandHarness;
using test::PreloadedSource;
using test::RealObs;
using test::RealObsOptions;

// Sources under the service's fixed origin count as the program's own whatever the base URL.
std::string play(const std::string& channel) {
    // Only the channel varies between sources; the commands pick sources by it.
    return std::string(build::kServerOrigin) + "/play?k=key&ch=" + channel + "&q=720";
}

// Settings for a remote setup at this OBS's port, with no password field.
std::string remote_setup_file(std::uint16_t port) {
    return R"({"obs":{"mode":"remote","host":"127.0.0.1","port":)" + std::to_string(port) + "}}";
}

// One OBS serves every test of the suite, while each test gets a new harness.
class RealObsCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RealObsOptions o;
        // Fields in order: name, url, x, y, scale, alignment, four crops, visible, width, height.
        // Two sources share channel abc and two share apply. The last source is on another origin,
        // so the apply commands must skip it even though its ch matches.
        o.sources = {
            {"방송 - 하나", play("abc"), 1440, 810, 0.25, 5, 0, 0, 0, 0, true, 1920, 1080},
            {"방송 - 둘", play("abc"), 960, 810, 0.25, 5, 0, 0, 0, 0, false, 1920, 1080},
            {"방송 - 셋", play("cut"), 480, 810, 0.6, 5, 400, 100, 0, 0},  // 800 x 600: no size in its settings
            {"방송 - 넷", play("apply"), 1440, 540, 0.25, 5, 0, 0, 0, 0, true, 1920, 1080},
            {"방송 - 다섯", play("apply"), 960, 540, 0.25, 5, 100, 0, 0, 0, true, 1920, 1080},
            {"다른 페이지", "https://example.com/play?ch=apply", 0, 0, 1, 5},
        };
        obs_ = new RealObs(o);
    }
    static void TearDownTestSuite() {
        delete obs_;
        obs_ = nullptr;
    }
    // Rewriting the settings and resetting the state before each test keeps a setup saved by one
    // test from reaching the next.
    void SetUp() override {
        ASSERT_TRUE(obs_->started()) << obs_->log();
        h.write_settings_file(remote_setup_file(obs_->port()));
        h.reset_state();
    }

    static RealObs* obs_;
    CommandHarness h;
};
RealObs* RealObsCommands::obs_ = nullptr;

// The 1920 x 1080 canvas comes from the profile RealObs writes. Only the prefixes of the versions
// are checked.
void expect_status(const Answer& a) {
    ASSERT_TRUE(a.resolved) << a;
    const auto& o = a.value.as_object();
    EXPECT_EQ(o.at("scene"), "장면");
    EXPECT_EQ(o.at("studioMode"), false);
    EXPECT_EQ(o.at("canvasWidth").to_number<int>(), 1920);
    EXPECT_EQ(o.at("canvasHeight").to_number<int>(), 1080);
    EXPECT_EQ(std::string_view(o.at("obsVersion").as_string()).substr(0, 3), "29.");
    EXPECT_EQ(std::string_view(o.at("websocketVersion").as_string()).substr(0, 2), "5.");
}

TEST_F(RealObsCommands, StatusAndSavingARemoteAndALocalSetup) {
    expect_status(h.call("obs_status"));

    h.write_settings_file("{}");
    h.reset_state();
    expect_status(h.call("obs_setup_save", R"({"setup":{"mode":"remote","host":"ws://127.0.0.1:)" +
                                               std::to_string(obs_->port()) + R"(/","password":""}})"));
    expect_status(h.call("obs_status"));

    // This PC's OBS, found in its own configuration files.
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (obs_->home() / ".config").c_str(), 1), 0);
    // In dodid mode the port is read from the OBS config under XDG_CONFIG_HOME, here RealObs's
    // home, so host and port stay null in the stored setup.
    expect_status(h.call("obs_setup_save", R"({"setup":{"mode":"dodid"}})"));
    EXPECT_EQ(h.call("obs_setup_get").text(), R"({"mode":"dodid","host":null,"port":null,"hasPassword":false})");
    expect_status(h.call("obs_status"));
    ::unsetenv("XDG_CONFIG_HOME");
}

// Source 셋 is 800 x 600 with 400 cut on the left and 100 at the top. The answer is in proportion
// to a 1920 x 1080 frame: 400/800 becomes 960/1920 and 100/600 becomes 180/1080. Channel abc has
// no crop, so crop is null, and an unknown channel gives found false.
TEST_F(RealObsCommands, ReadCropConvertsWhatWasCutByHand) {
    EXPECT_EQ(h.call("obs_read_crop", R"({"channelId":"cut"})").text(),
              R"({"scene":"장면","found":true,"crop":{"left":960,"top":180,"right":0,"bottom":0}})");
    EXPECT_EQ(h.call("obs_read_crop", R"({"channelId":"abc"})").text(), R"({"scene":"장면","found":true,"crop":null})");
    EXPECT_EQ(h.call("obs_read_crop", R"({"channelId":"nobody"})").text(),
              R"({"scene":"장면","found":false,"crop":null})");
}

// The count is 2 because 넷 and 다섯 share channel apply, while the example.com page is not the
// program's own. The second apply of zeros clears both crops, so the read that follows gives null.
TEST_F(RealObsCommands, ApplyCropChangesEveryOwnSourceOfTheChannelAndReadsBack) {
    EXPECT_EQ(h.call("obs_apply_crop", R"({"channelId":"apply","crop":[480,0,480,0]})").text(),
              R"({"scene":"장면","count":2})");
    EXPECT_EQ(h.call("obs_read_crop", R"({"channelId":"apply"})").text(),
              R"({"scene":"장면","found":true,"crop":{"left":480,"top":0,"right":480,"bottom":0}})");
    EXPECT_EQ(h.call("obs_apply_crop", R"({"channelId":"apply","crop":[0,0,0,0]})").text(),
              R"({"scene":"장면","count":2})");
    EXPECT_EQ(h.call("obs_read_crop", R"({"channelId":"apply"})").text(), R"({"scene":"장면","found":true,"crop":null})");
}

// The failure keeps OBS's own text after the Korean prefix, and prefs still record the quality and
// sound of the attempt.
TEST_F(RealObsCommands, AddReachesObsWhichHasNoBrowserSourcesHere) {
    h.sign_in("key-1");
    // "방송 - 하나" is taken (601), so OBS sees " 2" and refuses the kind it lacks (605).
    const Answer a = h.call("obs_add", R"({"channelId":"abc","channelName":"하나","quality":"1080","sound":true,"crop":null})");
    EXPECT_EQ(a.code(), "obs");
    EXPECT_EQ(a.message(),
              "OBS 요청 실패: Your specified input kind is not supported by OBS. Check that your specified kind is "
              "properly versioned and that any necessary plugins are loaded.");
    EXPECT_EQ(h.call("prefs").text(), R"({"quality":"1080","sound":true})");
}

// Uses an OBS of its own with a password, separate from the suite's shared one.
TEST(RealObsPasswordCommands, SavingARemoteSetupWithTheRightAndAWrongPassword) {
    RealObsOptions o;
    o.password = "parvel-secret";
    RealObs obs(o);
    ASSERT_TRUE(obs.started()) << obs.log();
    CommandHarness h;
    const std::string setup = R"({"mode":"remote","host":"127.0.0.1:)" + std::to_string(obs.port()) + R"(","password":)";

    // A wrong password fails with code obs-setup, yet obs_setup_get afterwards shows the remote
    // setup with hasPassword true.
    const Answer wrong = h.call("obs_setup_save", R"({"setup":)" + setup + R"("wrong"}})");
    EXPECT_EQ(wrong.code(), "obs-setup");
    EXPECT_EQ(wrong.message(),
              "OBS WebSocket 비밀번호가 틀렸어요. OBS → 도구 → WebSocket 서버 설정 → 연결 정보 표시에서 확인해 주세요.");
    EXPECT_EQ(h.call("obs_setup_get").text(),
              R"({"mode":"remote","host":"127.0.0.1","port":)" + std::to_string(obs.port()) + R"(,"hasPassword":true})");

    // With the right password the save succeeds and the secret store holds the password under
    // obs-password.
    expect_status(h.call("obs_setup_save", R"({"setup":)" + setup + R"("parvel-secret"}})"));
    EXPECT_EQ(h.secrets.get("obs-password"), "parvel-secret");
    expect_status(h.call("obs_status"));
}

}  // namespace
}  // namespace parvel
