/*
 * Tests the scene queries against a FakeObs reached through a real ObsClient. target_scene asks
 * whether studio mode is on and then reads the preview or program scene. read_obs_status gathers
 * version, studio mode, target scene and video settings, and read_scene_view reads the canvas used
 * for placement. SetUp connects and clears the fake's log, so request_types holds only the
 * requests of the running test. run drives one awaitable to completion with block_on.
 */
#include "core/obs/scene_queries.hpp"

#include "core/async/runtime.hpp"
#include "core/obs/replies.hpp"
#include "tests/fakes/fake_obs.hpp"

#include <gtest/gtest.h>

namespace parvel::obs {
namespace {

using namespace std::chrono_literals;
using parvel::test::FakeObs;

class SceneQueries : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = async::block_on(ObsClient::open(async::new_strand(), {"127.0.0.1", fake.port(), std::nullopt}, {2000ms, 2000ms}));
        ASSERT_TRUE(c);
        client = std::move(*c);
        fake.clear_log();
    }

    template <class T>
    T run(boost::asio::awaitable<T> a) {
        return async::block_on(std::move(a));
    }

    FakeObs fake;
    ObsClient client;
};

// Both the pre-5.4 field names and sceneName are read. Studio mode is asked again on every call,
// so four calls make eight requests.
TEST_F(SceneQueries, TargetSceneFollowsStudioMode) {
    fake.add_scene("방송");
    fake.set_program_scene("방송");
    fake.set_preview_scene("미리보기");
    for (bool old_fields : {false, true}) {
        SCOPED_TRACE(old_fields ? "fields before 5.4" : "sceneName");
        fake.set_old_scene_fields(old_fields);
        fake.set_studio_mode(false);
        EXPECT_EQ(run(target_scene(client)).value(), "방송");
        fake.set_studio_mode(true);
        EXPECT_EQ(run(target_scene(client)).value(), "미리보기");
    }
    EXPECT_EQ(fake.request_types(), (std::vector<std::string>{"GetStudioModeEnabled", "GetCurrentProgramScene",
                                                              "GetStudioModeEnabled", "GetCurrentPreviewScene",
                                                              "GetStudioModeEnabled", "GetCurrentProgramScene",
                                                              "GetStudioModeEnabled", "GetCurrentPreviewScene"}));
}

// sceneName has the wrong type and currentProgramSceneName is null, so no name is usable and the
// query fails as a deserialization error.
TEST_F(SceneQueries, SceneReplyWithoutAnyNameFails) {
    fake.add_fault("GetCurrentProgramScene",
                   {FakeObs::Fault::Kind::Reshape, {}, 0, std::nullopt, {{"sceneName", 5}, {"currentProgramSceneName", nullptr}}});
    auto r = run(target_scene(client));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ObsError::connect("the response message could not be deserialized"));
}

TEST_F(SceneQueries, StatusAskesFiveQuestionsAndKeepsZeroCanvas) {
    fake.set_canvas(0, 0);
    fake.set_versions("30.2.3", "5.5.2-beta.1+build.7");
    fake.set_studio_mode(true);
    fake.set_preview_scene("미리보기");
    const auto status = run(read_obs_status(client)).value();
    // The status reports a 0 x 0 canvas as OBS gives it.
    EXPECT_EQ(status, (ObsStatus{"30.2.3", "5.5.2-beta.1+build.7", "미리보기", true, 0, 0}));
    EXPECT_EQ(fake.request_types(), (std::vector<std::string>{"GetVersion", "GetStudioModeEnabled",
                                                              "GetStudioModeEnabled", "GetCurrentPreviewScene",
                                                              "GetVideoSettings"}));
    // The same OBS gives placement 1920 x 1080.
    EXPECT_EQ(run(read_scene_view(client, true)).value().canvas, (CanvasSize{1920, 1080}));
    // Placement replaces each zero dimension on its own, so 1366 x 0 becomes 1366 x 1080.
    fake.set_canvas(1366, 0);
    EXPECT_EQ(run(read_scene_view(client, true)).value().canvas, (CanvasSize{1366, 1080}));
}

TEST_F(SceneQueries, StatusFailsOnAnyFailedStep) {
    // The list relies on studio mode being off, so the program scene is read. A refusal at any
    // step becomes a request error carrying its comment.
    const char* steps[] = {"GetVersion", "GetStudioModeEnabled", "GetCurrentProgramScene", "GetVideoSettings"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        fake.clear_faults();
        fake.add_fault(step, {FakeObs::Fault::Kind::Refuse, {}, 702, "nope"});
        auto r = run(read_obs_status(client));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), ObsError::request("nope"));
    }
    fake.clear_faults();
    fake.set_canvas(-1, 1080);  // not an unsigned 32-bit number
    // A width outside the unsigned 32-bit range fails deserialization rather than being clamped.
    EXPECT_EQ(run(read_obs_status(client)).error(), ObsError::connect("the response message could not be deserialized"));
}

TEST_F(SceneQueries, RefusalWithoutCommentReadsAsTheStatusName) {
    // OBS answers 506 without a comment when asked for the preview scene outside studio mode.
    auto r = run(send_request(client, "GetCurrentPreviewScene"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ObsError::request("StudioModeNotActive"));
    EXPECT_EQ(r.error().to_string(), "OBS 요청 실패: StudioModeNotActive");
}

}  // namespace
}  // namespace parvel::obs
