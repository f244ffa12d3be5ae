/*
 * Tests how the app's own browser sources are found in an OBS scene. play_url_prefixes builds the
 * URL prefixes that mark a source as its own, channel_from_source_url reads the ch query value,
 * and source_rect turns a scene item transform into a canvas box. find_play_sources is run through
 * a real ObsClient against a FakeObs that each test fills with inputs. The fixture connects in
 * SetUp, and find always searches the scene 장면 with prefixes built from kBase. The channel helpers
 * then filter the listed sources.
 */
#include "core/obs/play_sources.hpp"

#include "core/async/runtime.hpp"
#include "core/build_settings.hpp"
#include "tests/fakes/fake_obs.hpp"

#include <gtest/gtest.h>

namespace parvel::obs {
namespace {

using namespace std::chrono_literals;
using parvel::test::FakeObs;

const std::string kBase = "https://parvel.test:8443";

// A base other than the build's default origin comes first, followed by the default and second
// origins, each with "/play?" appended. Passing the default origin as the base drops the repeat,
// leaving two prefixes.
TEST(PlayUrlPrefixes, BaseFirstThenTheServiceOriginsWithoutRepeats) {
    const std::string default_origin{build::kServerOrigin};
    const std::string second_origin{build::kSecondOrigin};
    const auto other = play_url_prefixes(kBase);
    ASSERT_EQ(other.size(), 3u);
    EXPECT_EQ(other[0], kBase + "/play?");
    EXPECT_EQ(other[1], default_origin + "/play?");
    EXPECT_EQ(other[2], second_origin + "/play?");
    const auto usual = play_url_prefixes(default_origin);
    ASSERT_EQ(usual.size(), 2u);
    EXPECT_EQ(usual[0], default_origin + "/play?");
    EXPECT_EQ(usual[1], second_origin + "/play?");
}

// Only the first ch pair counts, and the key is matched case-sensitively after percent-decoding,
// so c%68 matches and CH does not. Values decode + and %XX, and a bare ch or ch= gives an empty
// string. The fragment is cut off, and relative or non-URL text gives nullopt.
TEST(ChannelFromSourceUrl, FirstChPairFormDecoded) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://h/play?k=x&ch=abc&q=720", "abc"},
        {"https://h/play?ch=abc%20d", "abc d"},
        {"https://h/play?ch=a+b", "a b"},
        {"https://h/play?ch=&ch=z", ""},
        {"https://h/play?ch", ""},
        {"https://h/play?k=1", std::nullopt},
        {"https://h/play", std::nullopt},
        {"https://h/play?CH=abc", std::nullopt},
        {"https://h/play?c%68=abc", "abc"},
        {"https://h/play?ch=%EB%B0%A9#frag", "방"},
        {"/play?ch=abc", std::nullopt},
        {"not a url", std::nullopt},
        // An empty query followed by a fragment: once read past the end of the text.
        {"https://h/play?#x", std::nullopt},
        {"https://h/play?#", std::nullopt},
        {"https://h/play?&#x", std::nullopt},
        {"https://h/play?ch#x", ""},
        {"https://h/play?a=1&&ch=%41+b&#x", "A b"},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(channel_from_source_url(url), want) << url;
}

// Builds a transform with equal x and y scale. A source size of 0, the default, stands for a
// source that reported no size.
ItemTransform transform(double px, double py, double scale, std::uint8_t alignment, double sw = 0, double sh = 0) {
    ItemTransform t;
    t.position_x = px;
    t.position_y = py;
    t.scale_x = t.scale_y = scale;
    t.alignment = alignment;
    t.source_width = sw;
    t.source_height = sh;
    return t;
}

// Going by the cases, the alignment bits are 1 left, 2 right, 4 top and 8 bottom, with 0 for
// centre, and left wins over right and top over bottom. The box size is scale × (source size minus
// crop). It falls back to the settings size when either source dimension is 0, and to the reported
// width and height when scale is 0 or the crop exceeds the source.
TEST(SourceRect, PositionFollowsTheAlignmentFlags) {
    struct Case {
        const char* name;
        ItemTransform t;
        double settings_w, settings_h;
        CanvasRect want;
    };
    // This gives (1920 - 100 - 20) × 0.25 = 450 wide and 1080 × 0.25 = 270 tall, anchored at its
    // top-left corner.
    auto cropped = transform(1440, 810, 0.25, 5, 1920, 1080);
    cropped.crop_left = 100;
    cropped.crop_right = 20;
    auto scale_zero = transform(100, 100, 0, 5, 1920, 1080);
    scale_zero.width = 33;
    scale_zero.height = 44;
    auto over_cropped = transform(100, 100, 1, 5, 1920, 1080);
    over_cropped.crop_left = 2000;
    over_cropped.width = 7;
    over_cropped.height = 8;
    const Case cases[] = {
        {"top-left, no source size: settings size", transform(1440, 810, 0.25, 5), 800, 600, {1440, 810, 200, 150}},
        {"source size and crop", cropped, 800, 600, {1440, 810, 450, 270}},
        {"centre", transform(960, 540, 0.25, 0, 1920, 1080), 800, 600, {720, 405, 480, 270}},
        {"bottom-right", transform(1920, 1080, 0.25, 10, 1920, 1080), 800, 600, {1440, 810, 480, 270}},
        {"left and right: left wins", transform(100, 200, 0.25, 1 | 2 | 8, 1920, 1080), 800, 600, {100, -70, 480, 270}},
        {"top and bottom: top wins", transform(100, 200, 0.25, 2 | 4 | 8, 1920, 1080), 800, 600, {-380, 200, 480, 270}},
        {"one source size of 0 uses the settings", transform(0, 0, 1, 5, 1920, 0), 800, 600, {0, 0, 800, 600}},
        {"scale 0 uses the reported size", scale_zero, 800, 600, {100, 100, 33, 44}},
        {"crop past the source uses the reported size", over_cropped, 800, 600, {100, 100, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(source_rect(c.t, c.settings_w, c.settings_h), c.want);
    }
}

class FindPlaySources : public ::testing::Test {
protected:
    void SetUp() override {
        // If the connection fails, ASSERT_TRUE stops the test here, before client is used.
        auto c = async::block_on(ObsClient::open(async::new_strand(), {"127.0.0.1", fake.port(), std::nullopt}, {2000ms, 2000ms}));
        ASSERT_TRUE(c);
        client = std::move(*c);
    }
    ObsResult<std::vector<PlaySource>> find() {
        return async::block_on(find_play_sources(client, "장면", play_url_prefixes(kBase)));
    }
    // Adds a browser source whose url starts with kBase + "/play?" and carries the channel. When
    // sized is set, the settings get a 1920 x 1080 size. The fake's scene item id is returned.
    std::int64_t own(const std::string& name, const std::string& channel, boost::json::object transform = {},
                     bool enabled = true, bool sized = false) {
        boost::json::object settings{{"url", kBase + "/play?k=key&ch=" + channel + "&q=720"}};
        if (sized) {
            settings["width"] = 1920;
            settings["height"] = 1080;
        }
        return fake.add_input("장면", name, "browser_source", settings, transform, enabled);
    }

    FakeObs fake;
    ObsClient client;
};

// Of seven items only three are listed. The image, the nested scene, the foreign-origin source and
// the source with no url are dropped, while the hidden source and the default-origin source
// without ch are kept.
TEST_F(FindPlaySources, ListsOwnBrowserSourcesInOrder) {
    own("a", "ch1", {{"positionX", 1440.0}, {"positionY", 810.0}, {"scaleX", 0.25}, {"scaleY", 0.25},
                     {"sourceWidth", 0.0}, {"sourceHeight", 0.0}});
    fake.add_input("장면", "image", "image_source", {{"file", "/x.png"}});
    fake.add_nested_scene("장면", "다른 장면");
    fake.add_input("장면", "web", "browser_source", {{"url", "https://example.com/play?ch=ch1"}});
    fake.add_input("장면", "no url", "browser_source", {{"width", 5}});
    own("hidden", "ch2", {}, false, true);
    fake.add_input("장면", "second origin", "browser_source",
                   {{"url", std::string(build::kServerOrigin) + "/play?k=k"}, {"width", "wide"}, {"height", 720.5}});
    // Clears the setup requests so that request_types and round_trips below count only find.
    fake.clear_log();

    const auto sources = find().value();
    ASSERT_EQ(sources.size(), 3u);

    EXPECT_EQ(sources[0].input_name, "a");
    EXPECT_EQ(sources[0].channel, "ch1");
    EXPECT_EQ(sources[0].scene_item_id, 1);
    // Without width and height in its settings a source reads as 800 x 600, and with sourceWidth 0
    // its rect is that size × 0.25 = 200 x 150.
    EXPECT_EQ(sources[0].settings_width, 800);
    EXPECT_EQ(sources[0].settings_height, 600);
    EXPECT_EQ(sources[0].rect, (CanvasRect{1440, 810, 200, 150}));
    EXPECT_TRUE(sources[0].enabled);

    EXPECT_EQ(sources[1].input_name, "hidden");
    EXPECT_FALSE(sources[1].enabled);
    EXPECT_EQ(sources[1].settings_width, 1920);
    EXPECT_EQ(sources[1].transform.source_width, 1920);

    EXPECT_EQ(sources[2].input_name, "second origin");
    EXPECT_EQ(sources[2].channel, std::nullopt);
    EXPECT_EQ(sources[2].settings_width, 800);  // a text is no number
    EXPECT_EQ(sources[2].settings_height, 720.5);

    // Settings for every browser source, transform and visibility only for own ones: each kind in
    // one batch, so three round trips.
    EXPECT_EQ(fake.request_types(),
              (std::vector<std::string>{"GetSceneItemList", "GetInputSettings", "GetInputSettings",
                                        "GetInputSettings", "GetInputSettings", "GetInputSettings",
                                        "GetSceneItemTransform", "GetSceneItemEnabled", "GetSceneItemTransform",
                                        "GetSceneItemEnabled", "GetSceneItemTransform", "GetSceneItemEnabled"}));
    EXPECT_EQ(fake.round_trips(), 3);
}

// A source whose settings cannot be read is left out, while one whose visibility cannot be read is
// kept and reported as enabled.
TEST_F(FindPlaySources, SettingsAndVisibilityFailuresAreSkipped) {
    own("a", "ch1");
    own("b", "ch2");
    own("c", "ch3");
    fake.refuse_for("GetInputSettings", "a", 600, std::nullopt);
    fake.refuse_for("GetSceneItemEnabled", "b", 702, "broken");
    const auto sources = find().value();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].input_name, "b");
    EXPECT_TRUE(sources[0].enabled);
    EXPECT_EQ(sources[1].input_name, "c");
}

TEST_F(FindPlaySources, TransformFailureFailsTheListing) {
    own("a", "ch1");
    own("b", "ch2");
    fake.refuse_for("GetSceneItemTransform", "b", 600, std::nullopt);
    auto r = find();
    ASSERT_FALSE(r);
    // A refusal coded 600 with no comment surfaces as the status name ResourceNotFound, and it
    // fails the whole listing instead of dropping b.
    EXPECT_EQ(r.error(), ObsError::request("ResourceNotFound"));

    fake.clear_faults();
    // A transform reply reshaped to hold only positionX cannot be deserialized, which is reported
    // as a connect error rather than a request error.
    fake.add_fault("GetSceneItemTransform",
                   {FakeObs::Fault::Kind::Reshape, {}, 0, std::nullopt, {{"sceneItemTransform", {{"positionX", 1}}}}});
    r = find();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ObsError::connect("the response message could not be deserialized"));
}

TEST_F(FindPlaySources, ItemListFailureAndUnknownScene) {
    // An unknown scene fails at the item list, and OBS's comment becomes the error text.
    auto r = async::block_on(find_play_sources(client, "없는 장면", play_url_prefixes(kBase)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ObsError::request("No source was found by the name of `없는 장면`."));
}

// Channel matching is exact and case-sensitive, keeps input order, and never matches a source
// without a channel, even for an empty channel. source_rects gives one rect per source, with or
// without a channel.
TEST(ChannelSelection, MatchesPresentChannelsExactly) {
    std::vector<PlaySource> sources(4);
    sources[0].input_name = "none";
    sources[1].input_name = "Abc";
    sources[1].channel = "Abc";
    sources[2].input_name = "abc-1";
    sources[2].channel = "abc";
    sources[3].input_name = "abc-2";
    sources[3].channel = "abc";
    sources[3].rect = {1, 2, 3, 4};

    const auto of_abc = sources_of_channel(sources, "abc");
    ASSERT_EQ(of_abc.size(), 2u);
    EXPECT_EQ(of_abc[0].input_name, "abc-1");
    EXPECT_EQ(of_abc[1].input_name, "abc-2");
    EXPECT_EQ(first_source_of_channel(sources, "abc")->input_name, "abc-1");
    EXPECT_FALSE(first_source_of_channel(sources, "ABC"));
    EXPECT_TRUE(sources_of_channel(sources, "").empty());
    EXPECT_EQ(source_rects(sources).size(), 4u);
    EXPECT_EQ(source_rects(sources)[3], (CanvasRect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace parvel::obs
