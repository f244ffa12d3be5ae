// obs_apply_crop and obs_read_crop through the command table, against the fake OBS.
#include "tests/unit/app/commands/obs_fixture.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace parvel {
namespace {

using test::Answer;
using test::cell_transform;
using test::FakeObs;
namespace bj = boost::json;

using ObsCropCommands = test::ObsCommandTest;

// Of the four sources, only the two whose channel is exactly abc are refit, the disabled one
// included, so count is 2 and the Set requests follow the listing order.
TEST_F(ObsCropCommands, ApplyRefitsEveryOwnSourceOfTheChannelInListingOrder) {
    const auto first = own_source("A 1", "abc", cell_transform(1440, 810));
    own_source("B", "def", cell_transform(960, 810));
    const auto hidden = own_source("A 2", "abc", cell_transform(480, 810), {{"width", 1920}, {"height", 1080}}, false);
    own_source("a", "ABC", cell_transform(0, 810));  // channels compare case-sensitively

    // The crop goes as an object with named sides here; other calls send it as a four-number
    // array.
    const Answer a = h.call("obs_apply_crop", R"({"channelId":"abc","crop":{"left":480,"top":0,"right":480,"bottom":0}})");
    EXPECT_EQ(a.text(), R"({"scene":"장면","count":2})");
    const auto sets = sent("SetSceneItemTransform");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].at("sceneName"), "장면");
    EXPECT_EQ(sets[0].at("sceneItemId"), first);
    EXPECT_EQ(sets[1].at("sceneItemId"), hidden);
    // Cutting 480 from the left and right of the 1920 x 1080 source leaves 960 x 1080, which at
    // scale 0.5 covers 480 x 540.
    EXPECT_EQ(sets[0].at("sceneItemTransform"),
              bj::parse(R"({"positionX":1440.0,"positionY":540.0,"scaleX":0.5,"scaleY":0.5,"alignment":5,
                            "cropLeft":480,"cropTop":0,"cropRight":480,"cropBottom":0})"));
    // The disabled source keeps its own x of 480, so each source is refit at its own cell rather
    // than at one shared spot.
    EXPECT_EQ(sets[1].at("sceneItemTransform").at("positionX"), 480.0);
    EXPECT_EQ(obs.transform_of("장면", hidden)->at("cropLeft"), 480);
}

// Four zeros take away a cut made by hand in OBS and refit the uncut source, with both scales
// coming out equal.
TEST_F(ObsCropCommands, FourZerosRemoveACropAndFitTheWholeSource) {
    // An 800 x 600 source (no size in its settings) cut by hand in OBS.
    const auto id = own_source("A", "abc",
                               {{"positionX", 1440.0}, {"positionY", 810.0}, {"scaleX", 0.6}, {"scaleY", 0.6},
                                {"cropLeft", 200}},
                               {});
    EXPECT_EQ(h.call("obs_apply_crop", R"({"channelId":"abc","crop":[0,0,0,0]})").text(), R"({"scene":"장면","count":1})");
    const auto t = sent("SetSceneItemTransform").at(0).at("sceneItemTransform").as_object();
    EXPECT_EQ(t.at("cropLeft"), 0);
    EXPECT_EQ(t.at("cropTop"), 0);
    EXPECT_EQ(t.at("cropRight"), 0);
    EXPECT_EQ(t.at("cropBottom"), 0);
    EXPECT_EQ(t.at("alignment"), 5);
    EXPECT_EQ(t.at("scaleX"), t.at("scaleY"));
    EXPECT_EQ(obs.transform_of("장면", id)->at("cropLeft"), 0);
}

// A channel with no sources gets count 0 and no Set; with two sources, a refusal on the first ends
// the command.
TEST_F(ObsCropCommands, ApplyWithoutSourcesSendsNothingAndAFailureStopsThere) {
    own_source("B", "def", cell_transform(960, 810));
    EXPECT_EQ(h.call("obs_apply_crop", R"({"channelId":"abc","crop":[1,2,3,4]})").text(), R"({"scene":"장면","count":0})");
    EXPECT_TRUE(sent("SetSceneItemTransform").empty());

    own_source("A 1", "abc", cell_transform(1440, 810));
    const auto second = own_source("A 2", "abc", cell_transform(480, 810));
    // Set requests naming A 1 are refused with code 600 and no comment, which leaves
    // ResourceNotFound as the reason in the message.
    obs.refuse_for("SetSceneItemTransform", "A 1", 600, std::nullopt);
    obs.clear_log();
    const Answer a = h.call("obs_apply_crop", R"({"channelId":"abc","crop":[1,2,3,4]})");
    EXPECT_EQ(a.code(), "obs");
    EXPECT_EQ(a.message(), "OBS 요청 실패: ResourceNotFound");
    // Exactly one Set went out, so A 2 kept its crop of 0.
    EXPECT_EQ(sent("SetSceneItemTransform").size(), 1u);
    EXPECT_EQ(obs.transform_of("장면", second)->at("cropLeft"), 0);
}

// Each case gives one source a transform whose refit values OBS would reject, or asks for too
// large a crop; the command must fail before any Set goes out.
TEST_F(ObsCropCommands, ATransformOBSCannotTakeFailsTheCommandAndIsNotSent) {
    struct Case {
        const char* name;
        bj::object transform;  // as OBS reports it
        bool sent;
        const char* crop = "[480,0,480,0]";
    };
    const Case cases[] = {
        {"a sane source", cell_transform(1440, 810), true},
        {"positionX past single precision", {{"positionX", 1e39}}, false},
        {"right-aligned with an endless width",
         {{"alignment", 6}, {"scaleX", 1e300}, {"sourceWidth", 1e300}, {"width", 1920.0}}, false},
        {"positionY near the largest double", {{"positionY", 1e308}}, false},
        {"a huge height with scaleY 0", {{"scaleY", 0.0}, {"height", 2701e38}}, false},
        {"a position past what OBS takes", {{"positionX", 200000.0}}, false},
        {"a crop past what OBS takes", cell_transform(1440, 810), false, "[200000,0,0,0]"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new channel per case, so each call finds only the source added for it.
        const std::string channel = "odd" + std::to_string(n++);
        own_source(channel, channel, c.transform);
        obs.clear_log();
        const Answer a = h.call("obs_apply_crop", R"({"channelId":")" + channel + R"(","crop":)" + c.crop + "}");
        // Neither Infinity nor NaN may appear in any text the fake received during the case,
        // whatever the request type.
        for (const auto& text : obs.texts_received()) {
            EXPECT_EQ(text.find("Infinity"), std::string::npos) << text;
            EXPECT_EQ(text.find("NaN"), std::string::npos) << text;
        }
        const auto sets = sent("SetSceneItemTransform");
        if (c.sent) {
            EXPECT_EQ(a.text(), R"({"scene":"장면","count":1})");
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_EQ(sets[0].at("sceneItemTransform"),
                      bj::parse(R"({"positionX":1440.0,"positionY":540.0,"scaleX":0.5,"scaleY":0.5,"alignment":5,
                                    "cropLeft":480,"cropTop":0,"cropRight":480,"cropBottom":0})"));
        } else {
            EXPECT_EQ(a.code(), "obs");
            EXPECT_EQ(a.message(), "OBS 요청 실패: RequestFieldOutOfRange");
            EXPECT_TRUE(sets.empty());
        }
    }
    // The connection held through it all.
    EXPECT_EQ(obs.connections_accepted(), 1);
}

// Signed out, both commands still answer, and the server harness sees no request at all.
TEST_F(ObsCropCommands, NeitherNeedsAServerKey) {
    h.sign_out();
    own_source("A", "abc", cell_transform(1440, 810));
    EXPECT_EQ(h.call("obs_apply_crop", R"({"channelId":"abc","crop":[0,0,0,0]})").text(), R"({"scene":"장면","count":1})");
    EXPECT_EQ(h.call("obs_read_crop", R"({"channelId":"abc"})").text(), R"({"scene":"장면","found":true,"crop":null})");
    EXPECT_TRUE(h.server.requests().empty());
}

// The first listed source of each new channel gets its size and crop, and the answer gives that
// crop in 1920 x 1080 reference units, or null.
TEST_F(ObsCropCommands, ReadConvertsTheFirstSourcesCropToReferenceUnits) {
    struct Case {
        const char* name;
        bj::object settings;   // the source's own size
        bj::object crop;       // set by hand in OBS
        const char* answer_crop;
    };
    const bj::object full{{"width", 1920}, {"height", 1080}};
    // For 800 x 600, cropLeft 400 becomes 400 x 1920 / 800 = 960 and cropTop 100 becomes 100 x
    // 1080 / 600 = 180; for 1280 wide, 3 x 1920 / 1280 = 4.5 is answered as 5; a pair of 1904
    // leaves 16 of 1920 and still answers, 1905 leaves 15 and reads null; 4294967295 plus 1 would
    // wrap to 0 in 32 bits.
    const Case cases[] = {
        {"not cut", full, {}, "null"},
        {"1920 x 1080 comes back unchanged", full, {{"cropLeft", 10}, {"cropTop", 20}, {"cropRight", 30}, {"cropBottom", 40}},
         R"({"left":10,"top":20,"right":30,"bottom":40})"},
        {"800 x 600 without a size in its settings", {}, {{"cropLeft", 400}, {"cropTop", 100}},
         R"({"left":960,"top":180,"right":0,"bottom":0})"},
        {"halves round away from zero", {{"width", 1280}, {"height", 720}}, {{"cropLeft", 3}}, R"({"left":5,"top":0,"right":0,"bottom":0})"},
        {"left + right 1904", full, {{"cropLeft", 1000}, {"cropRight", 904}}, R"({"left":1000,"top":0,"right":904,"bottom":0})"},
        {"left + right 1905", full, {{"cropLeft", 1000}, {"cropRight", 905}}, "null"},
        {"top + bottom 1064", full, {{"cropTop", 1000}, {"cropBottom", 64}}, R"({"left":0,"top":1000,"right":0,"bottom":64})"},
        {"top + bottom 1065", full, {{"cropTop", 1000}, {"cropBottom", 65}}, "null"},
        {"huge crops do not wrap around", full, {{"cropLeft", 4294967295}, {"cropRight", 1}}, "null"},
        {"nor down", full, {{"cropTop", 4294967295}, {"cropBottom", 1}}, "null"},
        {"width 0", {{"width", 0}, {"height", 1080}}, {{"cropLeft", 10}}, "null"},
        {"negative height", {{"width", 1920}, {"height", -5}}, {{"cropLeft", 10}}, "null"},
        {"a text size counts as absent", {{"width", "1920"}, {"height", 600}}, {{"cropLeft", 400}, {"cropTop", 100}},
         R"({"left":960,"top":180,"right":0,"bottom":0})"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string channel = "ch" + std::to_string(n++);
        // The second source of each channel has cropLeft 100 at full size and never shows in an
        // answer, since only the first listed source is read.
        own_source(channel + " first", channel, c.crop, c.settings);
        own_source(channel + " second", channel, {{"cropLeft", 100}}, {{"width", 1920}, {"height", 1080}});
        const Answer a = h.call("obs_read_crop", R"({"channelId":")" + channel + R"("})");
        EXPECT_EQ(a.text(), std::string(R"({"scene":"장면","found":true,"crop":)") + c.answer_crop + "}") << c.name;
    }
    // A channel with no source answers found false with crop null.
    EXPECT_EQ(h.call("obs_read_crop", R"({"channelId":"nobody"})").text(), R"({"scene":"장면","found":false,"crop":null})");
    // No GetVideoSettings is ever asked for, so the reference size does not come from the canvas.
    for (const auto& r : obs.request_types()) EXPECT_NE(r, "GetVideoSettings");
}

// A refused list query fails both commands with its comment as the reason; with no OBS setup both
// get the setup message; apply without crop fails its argument check.
TEST_F(ObsCropCommands, FailuresOfTheConnectionAndTheQueries) {
    obs.add_fault("GetSceneItemList", {.kind = FakeObs::Fault::Kind::Refuse, .code = 600, .comment = "gone"});
    for (const char* call : {"obs_apply_crop", "obs_read_crop"}) {
        const Answer a = h.call(call, R"({"channelId":"abc","crop":[0,0,0,0]})");
        EXPECT_EQ(a.code(), "obs") << call;
        EXPECT_EQ(a.message(), "OBS 요청 실패: gone") << call;
    }
    h.write_settings_file(R"({"obs":null})");
    h.reset_state();
    for (const char* call : {"obs_apply_crop", "obs_read_crop"}) {
        const Answer a = h.call(call, R"({"channelId":"abc","crop":[0,0,0,0]})");
        EXPECT_EQ(a.code(), "obs-setup") << call;
        EXPECT_EQ(a.message(), "먼저 설정에서 OBS를 연결해 주세요.") << call;
    }
    EXPECT_EQ(h.call("obs_apply_crop", R"({"channelId":"abc"})").value,
              bj::value("invalid args `crop` for command `obs_apply_crop`: command obs_apply_crop missing required key crop"));
}

}  // namespace
}  // namespace parvel
