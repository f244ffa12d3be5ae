// The OBS side against the real OBS Studio from Debian, started headless for these tests.
#include "core/async/runtime.hpp"
#include "core/obs/client.hpp"
#include "core/obs/discovery.hpp"
#include "core/obs/play_sources.hpp"
#include "core/obs/scene_queries.hpp"
#include "core/support/semantic_version.hpp"
#include "tests/integration/real_obs.hpp"

#include <gtest/gtest.h>

namespace parvel::obs {
namespace {

using namespace std::chrono_literals;
using parvel::test::PreloadedSource;
using parvel::test::RealObs;
using parvel::test::RealObsOptions;

constexpr ClientLimits kLimits{15000ms, 15000ms};
const std::string kBase = "https://parvel.test";

boost::system::result<ObsClient, ClientFailure> open(const RealObs& obs, std::optional<std::string> password) {
    return async::block_on(ObsClient::open(async::new_strand(), {"127.0.0.1", obs.port(), std::move(password)}, kLimits));
}

// Runs an awaitable to completion on the calling thread.
template <class T>
T run(boost::asio::awaitable<T> a) {
    return async::block_on(std::move(a));
}

// One OBS is shared across the suite and each test opens its own client, so any state a test
// changes in OBS, such as studio mode, is set back by that test.
class RealObsWithSources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RealObsOptions o;
        // Only the first two URLs start with kBase, so find_play_sources must return two of the
        // three. The first has no size and so gets 800 x 600; the second is 1920 x 1080, hidden,
        // with alignment 10.
        o.sources = {
            {"방송 - 하나", kBase + "/play?k=key&ch=abc%20d&q=720", 1440, 810, 0.25, 5},
            {"방송 - 둘", kBase + "/play?k=key&ch=two&q=1080", 1920, 1080, 0.25, 10, 0, 0, 0, 0, false, 1920, 1080},
            {"다른 페이지", "https://example.com/play?ch=x", 0, 0, 1, 5},
        };
        obs_ = new RealObs(o);
    }
    static void TearDownTestSuite() {
        delete obs_;
        obs_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(obs_->started()) << obs_->log();
        auto c = open(*obs_, std::nullopt);
        ASSERT_TRUE(c) << map_obs_connect_error(c.error());
        client_ = std::move(*c);
    }

    static RealObs* obs_;
    ObsClient client_;
};
RealObs* RealObsWithSources::obs_ = nullptr;

// Reads the global.ini that RealObs wrote: the server is enabled on the chosen port with no
// authentication.
TEST_F(RealObsWithSources, LocalSettingsAreFoundWhereObsKeepsThem) {
    const auto config = read_obs_config_dir(obs_->home() / ".config" / "obs-studio");
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->enabled);
    EXPECT_EQ(config->port, obs_->port());
    EXPECT_FALSE(config->auth_required);
}

TEST_F(RealObsWithSources, StatusInAndOutOfStudioMode) {
    auto status = run(read_obs_status(client_));
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->scene, "장면");
    EXPECT_FALSE(status->studio_mode);
    EXPECT_EQ(status->canvas_width, 1920u);
    EXPECT_EQ(status->canvas_height, 1080u);
    EXPECT_TRUE(is_semantic_version(status->obs_version)) << status->obs_version;
    EXPECT_TRUE(is_semantic_version(status->websocket_version)) << status->websocket_version;

    // Outside studio mode OBS refuses the preview scene with a bare status code.
    auto preview = run(client_.request("GetCurrentPreviewScene"));
    ASSERT_FALSE(preview);
    EXPECT_EQ(map_obs_error(preview.error()), ObsError::request("StudioModeNotActive"));

    // Studio mode is turned off again before the result is asserted, so a failed assertion does
    // not leave the shared OBS in studio mode for later tests.
    ASSERT_TRUE(run(client_.request("SetStudioModeEnabled", {{"studioModeEnabled", true}})));
    auto studio = run(read_obs_status(client_));
    ASSERT_TRUE(run(client_.request("SetStudioModeEnabled", {{"studioModeEnabled", false}})));
    ASSERT_TRUE(studio) << studio.error();
    EXPECT_TRUE(studio->studio_mode);
    EXPECT_EQ(studio->scene, "장면");
}

// For the first source, 800 x 600 at scale 0.25 gives 200 x 150 at (1440, 810), and the %20 in its
// ch is decoded to a space.
TEST_F(RealObsWithSources, ListsThePreloadedBrowserSources) {
    auto sources = run(find_play_sources(client_, "장면", play_url_prefixes(kBase)));
    ASSERT_TRUE(sources) << sources.error();
    ASSERT_EQ(sources->size(), 2u);

    const auto& one = (*sources)[0];
    EXPECT_EQ(one.input_name, "방송 - 하나");
    EXPECT_EQ(one.channel, "abc d");
    EXPECT_TRUE(one.enabled);
    // Without the browser plugin OBS reports a source size of 0: the settings size (800 x 600) counts.
    EXPECT_EQ(one.rect, (CanvasRect{1440, 810, 200, 150}));

    // 1920 x 1080 at scale 0.25 is 480 x 270, so its top-left is 1920 − 480 = 1440 and 1080 − 270
    // = 810.
    const auto& two = (*sources)[1];
    EXPECT_EQ(two.input_name, "방송 - 둘");
    EXPECT_EQ(two.channel, "two");
    EXPECT_FALSE(two.enabled);
    EXPECT_EQ(two.rect, (CanvasRect{1440, 810, 480, 270}));  // aligned bottom-right at (1920, 1080)
}

// The taken name fails first, with kStatusResourceAlreadyExists. A free name gets past that check
// and fails with 605, the same refusal the commands test sees for the missing browser source kind.
TEST_F(RealObsWithSources, TakenNameAndMissingBrowserPlugin) {
    auto taken = run(client_.request("CreateInput", {{"sceneName", "장면"},
                                                     {"inputName", "방송 - 하나"},
                                                     {"inputKind", "browser_source"},
                                                     {"inputSettings", boost::json::object{}},
                                                     {"sceneItemEnabled", true}}));
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, kStatusResourceAlreadyExists);

    auto created = run(client_.request("CreateInput", {{"sceneName", "장면"},
                                                       {"inputName", "방송 - 새"},
                                                       {"inputKind", "browser_source"},
                                                       {"inputSettings", boost::json::object{}},
                                                       {"sceneItemEnabled", true}}));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().code, 605);
}

// Moves the first source to (960, 540) at half scale: 800 x 600 × 0.5 gives 400 x 300. Alignment
// 5, as preloaded, keeps the rect's corner at the given position.
TEST_F(RealObsWithSources, SetTransformRoundTrips) {
    auto sources = run(find_play_sources(client_, "장면", play_url_prefixes(kBase))).value();
    const auto id = sources.at(0).scene_item_id;
    boost::json::object transform{
        {"positionX", 960.0}, {"positionY", 540.0}, {"scaleX", 0.5}, {"scaleY", 0.5}, {"alignment", 5}};
    const auto sent = run(client_.request(
        "SetSceneItemTransform", {{"sceneName", "장면"}, {"sceneItemId", id}, {"sceneItemTransform", transform}}));
    ASSERT_TRUE(sent) << map_obs_error(sent.error());
    auto again = run(find_play_sources(client_, "장면", play_url_prefixes(kBase))).value();
    EXPECT_EQ(again.at(0).rect, (CanvasRect{960, 540, 400, 300}));
}

// Works on the second source. Positions are accepted up to ±90001 and refused at ±90002; crops are
// accepted up to 100000 and refused at 100001, each refusal with kStatusRequestFieldOutOfRange.
// The last set puts back the preloaded position and zero crops.
TEST_F(RealObsWithSources, TransformLimitsAreTheOnesObsTakes) {
    const auto id = run(find_play_sources(client_, "장면", play_url_prefixes(kBase))).value().at(1).scene_item_id;
    const auto set = [&](boost::json::object transform) {
        return run(client_.request("SetSceneItemTransform",
                                   {{"sceneName", "장면"}, {"sceneItemId", id}, {"sceneItemTransform", transform}}));
    };
    for (const char* key : {"positionX", "positionY"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(set({{key, 90001.0}}));
        EXPECT_TRUE(set({{key, -90001.0}}));
        for (const double past : {90002.0, -90002.0}) {
            const auto refused = set({{key, past}});
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().code, kStatusRequestFieldOutOfRange);
        }
    }
    for (const char* key : {"cropLeft", "cropTop", "cropRight", "cropBottom"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(set({{key, 100000}}));
        const auto refused = set({{key, 100001}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, kStatusRequestFieldOutOfRange);
    }
    // Back as it was.
    ASSERT_TRUE(set({{"positionX", 1920.0}, {"positionY", 1080.0}, {"cropLeft", 0}, {"cropTop", 0}, {"cropRight", 0},
                     {"cropBottom", 0}}));
}

// Both a wrong password and no password map to wrong_password. The config read from the home
// reports that authentication is required, along with the password written into global.ini.
TEST(RealObsPassword, RightWrongAndMissingPassword) {
    RealObsOptions o;
    o.password = "parvel-secret";
    RealObs obs(o);
    ASSERT_TRUE(obs.started()) << obs.log();

    auto right = open(obs, "parvel-secret");
    ASSERT_TRUE(right) << map_obs_connect_error(right.error());
    EXPECT_TRUE(run(ping_obs(*right)));

    for (std::optional<std::string> given : {std::optional<std::string>("wrong"), std::optional<std::string>()}) {
        auto r = open(obs, given);
        ASSERT_FALSE(r);
        EXPECT_EQ(map_obs_connect_error(r.error()), ObsError::wrong_password());
    }

    const auto config = read_obs_config_dir(obs.home() / ".config" / "obs-studio");
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->auth_required);
    EXPECT_EQ(config->password, "parvel-secret");
}

// After stop, the client that is already open fails its ping with a Connect error, and a new open
// fails because nothing listens on the port any more.
TEST(RealObsGone, ClosedObsRefusesAndAnOpenConnectionNotices) {
    RealObs obs(RealObsOptions{});
    ASSERT_TRUE(obs.started()) << obs.log();
    auto c = open(obs, std::nullopt);
    ASSERT_TRUE(c);
    obs.stop();
    auto ping = run(ping_obs(*c));
    ASSERT_FALSE(ping);
    EXPECT_EQ(ping.error().kind(), ObsError::Kind::Connect);
    auto again = open(obs, std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_EQ(map_obs_connect_error(again.error()), ObsError::connect("failed to connect to the obs-websocket plugin"));
}

}  // namespace
}  // namespace parvel::obs
