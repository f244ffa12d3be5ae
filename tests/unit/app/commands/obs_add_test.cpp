// obs_add through the command table, against the fake OBS.
#include "tests/unit/app/commands/obs_fixture.hpp"
#include "core/build_settings.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace parvel {
namespace {

using test::Answer;
using test::cell_transform;
using test::FakeObs;
namespace bj = boost::json;

// Shown when the base name and the numbered names up to 20 are all taken.
const char* kTooMany = "같은 이름의 소스가 너무 많아요. OBS에서 이름을 정리해 주세요.";

class ObsAdd : public test::ObsCommandTest {
protected:
    // Builds the arguments by pasting strings, so escapes in channel or name are read by the JSON
    // parser: " \\t " arrives as space, tab, space. crop is raw JSON, and sound becomes a bare
    // true or false.
    Answer add(const std::string& channel, const std::string& name, const std::string& crop = "null",
               const std::string& quality = "720", bool sound = true) {
        return h.call("obs_add", R"({"channelId":")" + channel + R"(","channelName":")" + name + R"(","quality":")" +
                                     quality + R"(","sound":)" + (sound ? "true" : "false") + R"(,"crop":)" + crop + "}");
    }
    // The sceneItemTransform of the i-th SetSceneItemTransform in the log. Indices restart after
    // obs.clear_log().
    bj::value transform_sent(std::size_t i = 0) { return sent("SetSceneItemTransform").at(i).at("sceneItemTransform"); }
};

TEST_F(ObsAdd, IntoAnEmptySceneCreatesTheSourceAndPlacesItInTheCorner) {
    // Leading and trailing spaces and the ideographic space U+3000 are trimmed from the name.
    const Answer a = add("abc", "  Alice \u3000");
    EXPECT_EQ(a.text(), R"({"scene":"장면","inputName":"방송 - Alice","slot":1,"cropped":false})");

    EXPECT_EQ(obs.request_types(),
              (std::vector<std::string>{"GetStudioModeEnabled", "GetCurrentProgramScene", "GetCurrentPreviewScene",
                                        "GetVideoSettings", "GetSceneItemList", "CreateInput",
                                        "SetSceneItemTransform"}));
    // Four round trips: the first four requests in one batch, then the item list, the create and
    // the transform.
    EXPECT_EQ(obs.round_trips(), 4);  // the first four in one batch
    // The browser source is created at 1920×1080, and reroute_audio follows the sound flag.
    EXPECT_EQ(sent("CreateInput").at(0),
              (bj::object{{"sceneName", "장면"},
                          {"inputName", "방송 - Alice"},
                          {"inputKind", "browser_source"},
                          {"inputSettings", bj::object{{"url", play_url("abc", "720", true)},
                                                       {"width", 1920},
                                                       {"height", 1080},
                                                       {"reroute_audio", true}}},
                          {"sceneItemEnabled", true}}));
    const auto set = sent("SetSceneItemTransform").at(0);
    EXPECT_EQ(set.at("sceneName"), "장면");
    // Slot 1 is the bottom-right cell of a 4×4 grid on 1920×1080: (1920×3/4, 1080×3/4) = (1440,
    // 810), at quarter scale.
    EXPECT_EQ(transform_sent(), bj::parse(R"({"positionX":1440.0,"positionY":810.0,"scaleX":0.25,"scaleY":0.25,"alignment":5})"));
    // The transform went to the item OBS made for the new input.
    const auto placed = obs.transform_of("장면", set.at("sceneItemId").as_int64());
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->at("positionX"), 1440.0);
    EXPECT_TRUE(obs.settings_of("방송 - Alice").has_value());

    // The call stores quality and sound as preferences. reset_state reloads them to show they
    // reached the file.
    EXPECT_EQ(h.call("prefs").text(), R"({"quality":"720","sound":true})");
    h.reset_state();  // and in the file
    EXPECT_EQ(h.call("prefs").text(), R"({"quality":"720","sound":true})");
}

TEST_F(ObsAdd, TheNextStreamTakesTheNextCellAndATakenNameGetsANumber) {
    EXPECT_EQ(add("abc", "Alice").text(), R"({"scene":"장면","inputName":"방송 - Alice","slot":1,"cropped":false})");
    EXPECT_EQ(add("def", "Bob", "null", "1080", false).text(),
              R"({"scene":"장면","inputName":"방송 - Bob","slot":2,"cropped":false})");
    // Slot 2 sits one cell to the left, at (960, 810). Cells fill the bottom row right to left.
    EXPECT_EQ(transform_sent(1).at("positionX"), 960.0);
    EXPECT_EQ(transform_sent(1).at("positionY"), 810.0);
    EXPECT_EQ(sent("CreateInput").at(1).at("inputSettings").at("url"), bj::value(play_url("def", "1080", false)));
    EXPECT_EQ(sent("CreateInput").at(1).at("inputSettings").at("reroute_audio"), false);

    // The same channel again: OBS has the base name (601), so " 2", in the next free cell.
    obs.clear_log();
    EXPECT_EQ(add("abc", "Alice").text(), R"({"scene":"장면","inputName":"방송 - Alice 2","slot":3,"cropped":false})");
    // Two creates: the base name is refused, then " 2" succeeds.
    const auto creates = sent("CreateInput");
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0].at("inputName"), "방송 - Alice");
    EXPECT_EQ(creates[1].at("inputName"), "방송 - Alice 2");
    // Slot 3 is the next cell left, at x = 480.
    EXPECT_EQ(transform_sent().at("positionX"), 480.0);
}

// "other page" and "image" both sit on slot 1's cell, yet A still gets slot 1, so they are not
// counted.
TEST_F(ObsAdd, OnlyTheProgramsOwnSourcesTakeCellsHiddenOrNot) {
    // Not ours: another page, an image, a nested scene, all on cell 0.
    obs.add_input("장면", "other page", "browser_source",
                  bj::object{{"url", "https://example.com/play?ch=x"}, {"width", 1920}, {"height", 1080}},
                  cell_transform(1440, 810));
    obs.add_input("장면", "image", "image_source", bj::object{{"width", 1920}, {"height", 1080}}, cell_transform(1440, 810));
    EXPECT_EQ(add("abc", "A").text(), R"({"scene":"장면","inputName":"방송 - A","slot":1,"cropped":false})");

    // Ours: hidden, of any channel, also under the service's fixed origin.
    obs.add_input("장면", "old", "browser_source",
                  bj::object{{"url", std::string(build::kServerOrigin) + "/play?k=z&ch=zz"}, {"width", 1920}, {"height", 1080}},
                  cell_transform(960, 810), false);
    own_source("hidden", "q", cell_transform(480, 810), {{"width", 1920}, {"height", 1080}}, false);
    EXPECT_EQ(add("def", "B").text(), R"({"scene":"장면","inputName":"방송 - B","slot":4,"cropped":false})");
}

TEST_F(ObsAdd, NamesRunFromTheBaseNameToTwentyAndThenFail) {
    // Taken names anywhere in OBS count, not only in the target scene.
    obs.add_scene("다른 장면");
    obs.add_input("다른 장면", "방송 - Alice", "color_source_v3", {});
    // The base name and 2 to 19 are taken in another scene, so the first free name is "방송 - Alice
    // 20".
    for (int n = 2; n <= 19; ++n) obs.add_input("다른 장면", "방송 - Alice " + std::to_string(n), "color_source_v3", {});
    EXPECT_EQ(add("abc", "Alice").text(), R"({"scene":"장면","inputName":"방송 - Alice 20","slot":1,"cropped":false})");

    obs.clear_log();
    const Answer a = add("abc", "Alice");
    EXPECT_EQ(a.code(), "obs");
    EXPECT_EQ(a.message(), kTooMany);
    const auto creates = sent("CreateInput");
    // Twenty attempts, the base and 2 to 20, are all refused. The command then stops with kTooMany
    // before placing anything.
    ASSERT_EQ(creates.size(), 20u);
    EXPECT_EQ(creates[0].at("inputName"), "방송 - Alice");
    for (int n = 2; n <= 20; ++n) EXPECT_EQ(creates[n - 1].at("inputName"), bj::value("방송 - Alice " + std::to_string(n)));
    EXPECT_TRUE(sent("SetSceneItemTransform").empty());
}

TEST_F(ObsAdd, DisplayNameIsTheTrimmedNameOrTheIdsFirstEightCharacters) {
    // An empty trimmed name falls back to the id's first eight characters, counted as characters:
    // eight Hangul syllables, not eight bytes. An id shorter than that, like "abc", is used whole.
    // Inner runs of spaces are kept.
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"0123456789abcdef", " \\t "}, "방송 - 01234567"},
        {{"가나다라마바사아자차", ""}, "방송 - 가나다라마바사아"},
        {{"abc", "\u00a0"}, "방송 - abc"},
        {{"x", " 이름 있는  채널 "}, "방송 - 이름 있는  채널"},
    };
    for (const auto& [in, name] : cases) {
        const Answer a = add(in.first, in.second);
        ASSERT_TRUE(a.resolved) << a;
        EXPECT_EQ(a.value.at("inputName"), name);
    }
}

TEST_F(ObsAdd, ACropWithASideCutsAndFitsTheStreamFourZerosDoNot) {
    // A crop of four zeros counts as no crop: cropped is false and the transform is the plain one.
    EXPECT_EQ(add("abc", "A", "[0,0,0,0]").text(), R"({"scene":"장면","inputName":"방송 - A","slot":1,"cropped":false})");
    EXPECT_EQ(transform_sent(0), bj::parse(R"({"positionX":1440.0,"positionY":810.0,"scaleX":0.25,"scaleY":0.25,"alignment":5})"));

    obs.clear_log();
    obs.add_scene("빈 장면");
    obs.set_program_scene("빈 장면");
    // Cutting 480 from each side leaves 960 of the 1920 width, and scale 0.5 fits it to a 480-wide
    // cell. The 540-high result is placed at y = 540, so it still ends at the canvas bottom.
    EXPECT_EQ(add("def", "B", R"({"left":480,"top":0,"right":480,"bottom":0})").text(),
              R"({"scene":"빈 장면","inputName":"방송 - B","slot":1,"cropped":true})");
    EXPECT_EQ(transform_sent(0),
              bj::parse(R"({"positionX":1440.0,"positionY":540.0,"scaleX":0.5,"scaleY":0.5,"alignment":5,
                            "cropLeft":480,"cropTop":0,"cropRight":480,"cropBottom":0})"));
}

TEST_F(ObsAdd, PositionsAndScaleGoOutInSinglePrecision) {
    // On 1280×720 the scale is 0.25 × 1280 / 1920 = 1/6. The value sent is that number rounded to
    // float and widened back.
    obs.set_canvas(1280, 720);  // q = 1/6: the scale is no exact single-precision number
    ASSERT_TRUE(add("abc", "A").resolved);
    const auto t = transform_sent(0);
    EXPECT_EQ(t.at("scaleX").as_double(), static_cast<double>(static_cast<float>((0.25 * 1280) / 1920)));
    EXPECT_NE(t.at("scaleX").as_double(), (0.25 * 1280) / 1920);
    EXPECT_EQ(t.at("scaleX"), t.at("scaleY"));
    // Positions scale with the canvas: 1280 × 3/4 = 960 and 720 × 3/4 = 540.
    EXPECT_EQ(t.at("positionX").as_double(), 960.0);
    EXPECT_EQ(t.at("positionY").as_double(), 540.0);
}

// With studio mode on, the source goes into the preview scene, not the program scene.
TEST_F(ObsAdd, StudioModeAddsToThePreviewScene) {
    obs.add_scene("미리보기");
    obs.set_studio_mode(true);
    obs.set_preview_scene("미리보기");
    EXPECT_EQ(add("abc", "A").text(), R"({"scene":"미리보기","inputName":"방송 - A","slot":1,"cropped":false})");
    EXPECT_EQ(sent("CreateInput").at(0).at("sceneName"), "미리보기");
}

TEST_F(ObsAdd, RefusalsBeforeOBSChangeNothing) {
    // Points the settings at the fake OBS and stores 480 and false, so the test can see whether
    // any refused call overwrote them.
    h.write_settings_file(R"({"obs":{"mode":"remote","host":"127.0.0.1","port":)" + std::to_string(obs.port()) +
                          R"(},"quality":"480","sound":false})");
    h.reset_state();
    const std::string before = *h.settings_file();
    // Quality must match one of the accepted strings exactly. Suffixes, spaces, empty text and
    // decimals are refused before any connection.
    for (const char* quality : {"720p", "1080 ", "", " 480", "1080.0"}) {
        const Answer a = add("abc", "A", "null", quality);
        EXPECT_EQ(a.code(), "error") << quality;
        EXPECT_EQ(a.message(), "화질을 다시 골라 주세요.") << quality;
    }
    h.sign_out();
    const Answer signed_out = add("abc", "A", "null", "1080");
    EXPECT_EQ(signed_out.code(), "unauthorized");
    EXPECT_EQ(signed_out.message(), "먼저 로그인해 주세요.");

    EXPECT_EQ(h.settings_file(), before);
    EXPECT_EQ(h.call("prefs").text(), R"({"quality":"480","sound":false})");
    // Neither refusal stored preferences or opened a connection to OBS.
    EXPECT_EQ(obs.connections_accepted(), 0);
}

TEST_F(ObsAdd, ArgumentsAreReadInOrderBeforeAnything) {
    // Keys are checked in a fixed order, so the first bad one is reported. In the first case the
    // missing channelId wins over the bad quality and sound.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"channelName":"A","quality":"x","sound":1})",
         "invalid args `channelId` for command `obs_add`: command obs_add missing required key channelId"},
        {R"({"channelId":"a","channelName":"A","quality":"720","sound":"yes"})",
         "invalid args `sound` for command `obs_add`: invalid type: string \"yes\", expected a boolean"},
        {R"({"channelId":"a","channelName":"A","quality":"720","sound":true,"crop":[1,2,3]})",
         "invalid args `crop` for command `obs_add`: invalid length 3, expected struct Crop with 4 elements"},
        {R"({"channelId":"a","channelName":null,"quality":"720","sound":true})",
         "invalid args `channelName` for command `obs_add`: invalid type: null, expected a string"},
    };
    // A failed argument parse answers with the plain message text as its value.
    for (const auto& [args, text] : cases) EXPECT_EQ(h.call("obs_add", args).value, bj::value(text)) << args;
    // "crop" absent behaves as null.
    EXPECT_EQ(h.call("obs_add", R"({"channelId":"a","channelName":"A","quality":"720","sound":true})").text(),
              R"({"scene":"장면","inputName":"방송 - A","slot":1,"cropped":false})");
}

// With no OBS set up, the command fails with "obs-setup". It saves the new preferences first, and
// they survive a reload.
TEST_F(ObsAdd, WithoutOBSSetupThePreferencesAreAlreadyStored) {
    h.write_settings_file(R"({"obs":null,"quality":"480","sound":false})");
    h.reset_state();
    const Answer a = add("abc", "A", "null", "1080", true);
    EXPECT_EQ(a.code(), "obs-setup");
    EXPECT_EQ(a.message(), "먼저 설정에서 OBS를 연결해 주세요.");
    h.reset_state();
    EXPECT_EQ(h.call("prefs").text(), R"({"quality":"1080","sound":true})");
}

TEST_F(ObsAdd, AnUnwritableSettingsFileDoesNotStopIt) {
    // A folder where the file should be: the write fails, the command goes on.
    std::filesystem::remove(h.settings_path());
    // A directory at the settings path makes the write fail. The command still resolves and keeps
    // the preferences in memory.
    std::filesystem::create_directories(h.settings_path() / "x");  // the setup read at start stays in memory
    EXPECT_TRUE(add("abc", "A", "null", "480", false).resolved);
    EXPECT_EQ(h.call("prefs").text(), R"({"quality":"480","sound":false})");
}

TEST_F(ObsAdd, OBSRefusalsFailWithCodeObsAndKeepWhatWasDone) {
    // A refused transform: the command fails, the new source stays as OBS made it.
    obs.add_fault("SetSceneItemTransform", {.kind = FakeObs::Fault::Kind::Refuse, .code = 600, .comment = "No scene items were found"});
    Answer a = add("abc", "A");
    EXPECT_EQ(a.code(), "obs");
    EXPECT_EQ(a.message(), "OBS 요청 실패: No scene items were found");
    const auto names = obs.input_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "방송 - A"), names.end());
    obs.clear_faults();

    // CreateInput refused otherwise than with 601: no second name is tried.
    obs.set_input_kinds({"image_source"});
    obs.clear_log();
    a = add("def", "B");
    EXPECT_EQ(a.code(), "obs");
    EXPECT_EQ(a.message(),
              "OBS 요청 실패: Your specified input kind is not supported by OBS. Check that your specified kind is "
              "properly versioned and that any necessary plugins are loaded.");
    EXPECT_EQ(sent("CreateInput").size(), 1u);

    // A failing query: the status name when OBS gives no comment.
    obs.add_fault("GetSceneItemList", {.kind = FakeObs::Fault::Kind::Refuse, .code = 600});
    a = add("ghi", "C");
    EXPECT_EQ(a.code(), "obs");
    EXPECT_EQ(a.message(), "OBS 요청 실패: ResourceNotFound");
    // Preferences were stored all the same.
    EXPECT_EQ(h.call("prefs").text(), R"({"quality":"720","sound":true})");
}

TEST_F(ObsAdd, TheSameFewRoundTripsWhateverTheSceneHolds) {
    // With 3 and then 20 own sources in the scene, the round-trip count stays within seven. The
    // per-item settings and transform queries go out batched, one of each per item.
    for (int n : {3, 20}) {
        SCOPED_TRACE(n);
        obs.clear_log();
        obs.set_program_scene("장면 " + std::to_string(n));
        // Places the i-th source on the grid: four cells per row from right to left, then rows
        // upward.
        for (int i = 0; i < n; ++i)
            own_source("own " + std::to_string(n) + "-" + std::to_string(i), "c" + std::to_string(i),
                       cell_transform(1440 - 480 * (i % 4), 810 - 270 * ((i / 4) % 4)), {{"width", 1920}, {"height", 1080}},
                       true, "장면 " + std::to_string(n));
        const Answer a = add("new" + std::to_string(n), "N" + std::to_string(n));  // a name not yet taken
        ASSERT_TRUE(a.resolved) << a;
        // (ping,) scene and canvas, item list, settings, transforms and visibility, new input, its transform.
        EXPECT_LE(obs.round_trips(), 7);
        EXPECT_EQ(sent("GetInputSettings").size(), static_cast<std::size_t>(n));
        EXPECT_EQ(sent("GetSceneItemTransform").size(), static_cast<std::size_t>(n));
    }
}

TEST_F(ObsAdd, TheSettingsFileIsWrittenOnlyWhenThePreferencesChange) {
    ASSERT_TRUE(add("a", "A", "null", "720", true).resolved);
    std::filesystem::remove(h.settings_path());
    ASSERT_TRUE(add("b", "B", "null", "720", true).resolved);
    // Identical preferences skip the write, so the removed file stays absent. A changed sound
    // value writes it again.
    EXPECT_FALSE(std::filesystem::exists(h.settings_path()));  // the same values: the file is left be
    ASSERT_TRUE(add("c", "C", "null", "720", false).resolved);
    EXPECT_TRUE(std::filesystem::exists(h.settings_path()));
    EXPECT_EQ(h.call("prefs").text(), R"({"quality":"720","sound":false})");
}

TEST_F(ObsAdd, SixteenSourcesFillTheGridAndTheNextGoesOnTheFirst) {
    // Sixteen sources take slots 1 to 16, filling the 4×4 grid.
    for (int i = 0; i < 16; ++i) {
        const Answer a = add("c" + std::to_string(i), "N" + std::to_string(i));
        ASSERT_EQ(a.value.at("slot").to_number<int>(), i + 1) << a;
    }
    const Answer again = add("last", "Last");
    // With every cell taken, the next source goes back to slot 1 at (1440, 810).
    EXPECT_EQ(again.value.at("slot").to_number<int>(), 1);
    const auto t = sent("SetSceneItemTransform").back().at("sceneItemTransform");
    EXPECT_EQ(t.at("positionX"), 1440.0);
    EXPECT_EQ(t.at("positionY"), 810.0);
}

TEST_F(ObsAdd, AnAbsurdCanvasAnswersAtOnce) {
    // 15 x 4294967295: cells of 3.75 x 2.1, some eight billion of them, every one under one source.
    obs.set_canvas(15, 4294967295);
    own_source("tall", "tall", {}, {{"width", 15}, {"height", 4294967295}});
    const auto start = std::chrono::steady_clock::now();
    const Answer a = add("abc", "A");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Its first cell lies far below any position OBS takes: the transform is refused, not sent.
    EXPECT_EQ(a.code(), "obs");
    EXPECT_EQ(a.message(), "OBS 요청 실패: RequestFieldOutOfRange");
    EXPECT_TRUE(sent("SetSceneItemTransform").empty());
}

TEST_F(ObsAdd, TwoAtOnceTakeTwoCells) {
    // Two adds run on separate threads. Different slots show they did not both take the first free
    // cell.
    std::vector<std::thread> threads;
    std::vector<Answer> answers(2);
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] { answers[i] = add("c" + std::to_string(i), "N" + std::to_string(i)); });
    for (auto& t : threads) t.join();
    std::set<std::int64_t> slots;
    for (const auto& a : answers) {
        ASSERT_TRUE(a.resolved) << a;
        slots.insert(a.value.at("slot").to_number<std::int64_t>());
    }
    EXPECT_EQ(slots, (std::set<std::int64_t>{1, 2}));
}

}  // namespace
}  // namespace parvel
