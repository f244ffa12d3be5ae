// search, live, play_url, prefs, crops, crop_put and crop_delete through the command table,
// against the fake Parvel server.
#include "tests/fakes/command_harness.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace parvel {
namespace {

using test::ok_reply;
using test::Answer;
using test::CommandHarness;
namespace bj = boost::json;

// The rejection message every server command gives when no key is held.
const char* kNotLoggedIn = "먼저 로그인해 주세요.";

class ChannelCommands : public ::testing::Test {
protected:
    // Every test starts signed in with "key-1".
    CommandHarness h;
    void SetUp() override { h.sign_in("key-1"); }

    // The one request the server saw; fails the test when there was not exactly one.
    test::RecordedRequest only_request() {
        // Gives an empty record on a wrong count so the test carries on and reports the rest too.
        auto sent = h.server.requests();
        if (sent.size() != 1) {
            ADD_FAILURE() << "requests: " << sent.size();
            return {};
        }
        return sent[0];
    }
};

// Space becomes "+" and reserved characters are percent-encoded, so "a&b" becomes "a%26b"; search
// trims Unicode white space such as U+3000 and U+00A0, while live and crop_delete keep " x" as
// "+x".
TEST_F(ChannelCommands, QueryValuesAreFormEncodedIntoTheRequestPath) {
    // Stub replies so that each command in the table resolves.
    h.server.on("GET", "/api/search", ok_reply("channels", bj::array{}));
    h.server.on("GET", "/api/live", ok_reply("live", bj::parse(R"({"channelId":"x","live":false})")));
    h.server.on("DELETE", "/api/crops", ok_reply("crops", bj::object{}));
    struct Case {
        const char* command;
        const char* args;
        const char* target;
    };
    const Case cases[] = {
        // search trims Unicode white space at both ends, and only there
        {"search", R"({"query":"  foo bar  "})", "/api/search?q=foo+bar"},
        {"search", R"({"query":"a&b"})", "/api/search?q=a%26b"},
        {"search", R"({"query":"1+1=2"})", "/api/search?q=1%2B1%3D2"},
        {"search", R"({"query":"\u3000\u00a0 치지직\t\n"})", "/api/search?q=%EC%B9%98%EC%A7%80%EC%A7%81"},
        {"search", R"({"query":"   "})", "/api/search?q="},
        {"search", R"({"query":""})", "/api/search?q="},
        // live and crop_delete send the id as given
        {"live", R"({"channelId":" x"})", "/api/live?ch=+x"},
        {"live", R"({"channelId":"a/b?c#d"})", "/api/live?ch=a%2Fb%3Fc%23d"},
        {"crop_delete", R"({"channelId":"a b&c"})", "/api/crops?ch=a+b%26c"},
        {"crop_delete", R"({"channelId":""})", "/api/crops?ch="},
    };
    for (const auto& c : cases) {
        h.server.clear_requests();
        const Answer a = h.call(c.command, c.args);
        EXPECT_TRUE(a.resolved) << c.command << " " << c.args << ": " << a;
        const auto r = only_request();
        EXPECT_EQ(r.target, c.target) << c.command << " " << c.args;
        // Every request carries the held key as a Bearer token and has no body.
        EXPECT_EQ(r.header("Authorization"), "Bearer key-1");
        EXPECT_EQ(r.body, "");
    }
}

// Search drops unknown fields such as "extra" and keeps the server's order; live fills missing
// fields with null.
TEST_F(ChannelCommands, AnswersTheServersRecordsInItsOrder) {
    h.server.on("GET", "/api/search",
                ok_reply("channels", bj::parse(R"([
                  {"channelId":"b","channelName":"B","imageUrl":null,"verified":true,"followers":5,"live":true,"extra":1},
                  {"channelId":"a","channelName":"A","imageUrl":"https://i/a.png","verified":false,"followers":0,"live":false}])")));
    h.server.on("GET", "/api/live", ok_reply("live", bj::parse(R"({"channelId":"x","live":true,"title":"t","viewers":3})")));

    EXPECT_EQ(h.call("search", R"({"query":"q"})").text(),
              R"([{"channelId":"b","channelName":"B","imageUrl":null,"verified":true,"followers":5,"live":true},)"
              R"({"channelId":"a","channelName":"A","imageUrl":"https://i/a.png","verified":false,"followers":0,"live":false}])");
    EXPECT_EQ(h.call("live", R"({"channelId":"x"})").text(),
              R"({"channelId":"x","channelName":null,"live":true,"title":"t","viewers":3,"blocked":null,)"
              R"("hls":null,"llhls":null,"thumbnail":null})");

    h.server.on("GET", "/api/search", ok_reply("channels", bj::array{}));
    EXPECT_EQ(h.call("search", R"({"query":"none"})").text(), "[]");
}

// A 401 always becomes unauthorized, falling back to a fixed text when the server gave none; other
// failures become error, and an unreadable reply names the HTTP status or the type mismatch.
TEST_F(ChannelCommands, ServerFailuresBecomeTheirCmdErrors) {
    struct Case {
        const char* name;
        test::FakeReply reply;
        const char* code;
        std::string message;
    };
    const std::string decode = "서버 응답을 읽지 못했어요. (";
    const Case cases[] = {
        {"401 with text", test::error_reply("키가 바뀌었어요", 401), "unauthorized", "키가 바뀌었어요"},
        {"401 without text", {.status = 401, .body = R"({"ok":false})"}, "unauthorized", "알 수 없는 오류"},
        {"500 with text", test::error_reply("서버 오류", 500), "error", "서버 오류"},
        {"ok false on 200", test::error_reply("검색 실패"), "error", "검색 실패"},
        {"not JSON", {.status = 502, .body = "<html>"}, "error", decode + "HTTP 502)"},
        {"payload of another shape", ok_reply("channels", bj::object{}), "error",
         decode + "invalid type: map, expected a sequence)"},
        {"payload missing", ok_reply("other", bj::array{}), "error", decode + "invalid type: null, expected a sequence)"},
    };
    for (const auto& c : cases) {
        h.server.on("GET", "/api/search", c.reply);
        const Answer a = h.call("search", R"({"query":"q"})");
        EXPECT_FALSE(a.resolved) << c.name;
        EXPECT_EQ(a.code(), c.code) << c.name;
        EXPECT_EQ(a.message(), c.message) << c.name;
    }
    // The refused key is not cleared here: the next call still sends it.
    h.server.clear_requests();
    // After a 401 the key stays in the state, so both calls send "key-1" again.
    h.server.on("GET", "/api/search", test::error_reply("no", 401));
    h.call("search", R"({"query":"q"})");
    h.call("search", R"({"query":"q"})");
    for (const auto& r : h.server.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer key-1");
}

// Signed out, every server command rejects as unauthorized and nothing reaches the server.
TEST_F(ChannelCommands, SignedOutEveryServerCommandFailsWithoutSending) {
    h.sign_out();
    const std::pair<const char*, const char*> calls[] = {
        {"search", R"({"query":"q"})"},
        {"live", R"({"channelId":"x"})"},
        {"play_url", R"({"channelId":"x","quality":"720","sound":true})"},
        {"crops", "{}"},
        {"crop_put", R"({"channelId":"x","crop":[1,2,3,4]})"},
        {"crop_delete", R"({"channelId":"x"})"},
    };
    for (const auto& [name, args] : calls) {
        const Answer a = h.call(name, args);
        EXPECT_EQ(a.code(), "unauthorized") << name << ": " << a;
        EXPECT_EQ(a.message(), kNotLoggedIn) << name;
    }
    EXPECT_TRUE(h.server.requests().empty());
}

// Argument decoding refuses with a plain string before any request; a crop object missing "top"
// names that field.
TEST_F(ChannelCommands, BadArgumentsAreRefusedByTheBridgeBeforeAnythingIsSent) {
    struct Case {
        const char* command;
        const char* args;
        const char* text;
    };
    const Case cases[] = {
        {"search", "{}", "invalid args `query` for command `search`: command search missing required key query"},
        {"search", R"({"query":5})", "invalid args `query` for command `search`: invalid type: integer `5`, expected a string"},
        {"live", R"({"channelId":null})",
         "invalid args `channelId` for command `live`: invalid type: null, expected a string"},
        {"play_url", R"({"channelId":"x","quality":"720","sound":null})",
         "invalid args `sound` for command `play_url`: invalid type: null, expected a boolean"},
        {"play_url", R"({"channelId":"x","quality":"720","sound":1})",
         "invalid args `sound` for command `play_url`: invalid type: integer `1`, expected a boolean"},
        {"crop_put", R"({"channelId":"x","crop":{"left":1.5,"top":0,"right":0,"bottom":0}})",
         "invalid args `crop` for command `crop_put`: invalid type: floating point `1.5`, expected an unsigned 32-bit integer"},
        {"crop_put", R"({"channelId":"x","crop":{"left":1,"right":0,"bottom":0}})",
         "invalid args `crop` for command `crop_put`: missing field `top`"},
        {"crop_put", R"({"crop":[1,2,3,4]})",
         "invalid args `channelId` for command `crop_put`: command crop_put missing required key channelId"},
    };
    for (const auto& c : cases) {
        const Answer a = h.call(c.command, c.args);
        EXPECT_FALSE(a.resolved) << c.command << " " << c.args;
        EXPECT_EQ(a.value, bj::value(c.text)) << c.command << " " << c.args;
    }
    EXPECT_TRUE(h.server.requests().empty());
}

// play_url is built from the base URL and the held key, percent-encoded, so "k+/=" becomes
// "k%2B%2F%3D"; "sound=1" is added only when sound is true, and no request is sent.
TEST_F(ChannelCommands, PlayUrlIsBuiltLocallyFromTheHeldKey) {
    h.sign_in("k+/=");
    const std::string base = h.server.base_url();
    EXPECT_EQ(h.call("play_url", R"({"channelId":"a b","quality":"999","sound":false})").value,
              bj::value(base + "/play?k=k%2B%2F%3D&ch=a+b&q=999"));
    EXPECT_EQ(h.call("play_url", R"({"channelId":"c","quality":"","sound":true})").value,
              bj::value(base + "/play?k=k%2B%2F%3D&ch=c&q=&sound=1"));
    EXPECT_TRUE(h.server.requests().empty());
}

// Only an exact known quality string is kept, so "720p", " 720" and null all give "1080"; an empty
// file gives the defaults, and the file is never rewritten.
TEST_F(ChannelCommands, PrefsAnswerAKnownQualityOrElse1080AndLeaveTheFileAlone) {
    struct Case {
        const char* file;
        const char* answer;
    };
    const Case cases[] = {
        {R"({"obs":null,"quality":"720","sound":true})", R"({"quality":"720","sound":true})"},
        {R"({"obs":null,"quality":"480","sound":false})", R"({"quality":"480","sound":false})"},
        {R"({"obs":null,"quality":"720p","sound":true})", R"({"quality":"1080","sound":true})"},
        {R"({"obs":null,"quality":" 720","sound":false})", R"({"quality":"1080","sound":false})"},
        {R"({"obs":null,"quality":null,"sound":true})", R"({"quality":"1080","sound":true})"},
        {"", R"({"quality":"1080","sound":false})"},  // fresh settings
    };
    for (const auto& c : cases) {
        h.write_settings_file(c.file);
        // Reloads the state so the file just written is what prefs reads.
        h.reset_state();
        EXPECT_EQ(h.call("prefs").text(), c.answer) << c.file;
        EXPECT_EQ(h.settings_file(), std::string(c.file));
    }
}

// The crop fields are lifted beside channelId into one flat object with sorted keys and no spaces;
// 4294967295, the largest 32-bit unsigned value, goes through unchanged.
TEST_F(ChannelCommands, CropPutSendsOneFlatCompactBodyWithSortedKeys) {
    h.server.on("PUT", "/api/crops", ok_reply("crops", bj::parse(R"({"abc":{"left":1,"top":2,"right":3,"bottom":4}})")));
    struct Case {
        const char* args;
        const char* body;
    };
    const Case cases[] = {
        {R"({"channelId":"abc","crop":[1,2,3,4]})", R"({"bottom":4,"channelId":"abc","left":1,"right":3,"top":2})"},
        {R"({"channelId":"","crop":{"left":0,"top":0,"right":0,"bottom":0}})",
         R"({"bottom":0,"channelId":"","left":0,"right":0,"top":0})"},
        {R"({"channelId":"\"q\" 방","crop":[4294967295,0,1920,1080]})",
         R"({"bottom":1080,"channelId":"\"q\" 방","left":4294967295,"right":1920,"top":0})"},
    };
    for (const auto& c : cases) {
        h.server.clear_requests();
        const Answer a = h.call("crop_put", c.args);
        // The answer is the server's crop map, whatever the arguments were.
        EXPECT_EQ(a.text(), R"({"abc":{"left":1,"top":2,"right":3,"bottom":4}})") << c.args;
        const auto r = only_request();
        EXPECT_EQ(r.method, "PUT");
        EXPECT_EQ(r.target, "/api/crops");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.body, c.body);
    }
}

// Array entries come back as objects, and one bad entry fails the whole answer instead of leaving
// it out.
TEST_F(ChannelCommands, CropMapsAreAnsweredWholeOrNotAtAll) {
    const std::string decode = "서버 응답을 읽지 못했어요. (";
    struct Case {
        const char* name;
        test::FakeReply reply;
        std::optional<bj::value> map;  // none: the command fails with `message`
        std::string message;
    };
    const Case cases[] = {
        {"empty", ok_reply("crops", bj::object{}), bj::object{}, ""},
        {"two channels", ok_reply("crops", bj::parse(R"({"b":[0,0,0,9],"a":{"left":1,"top":2,"right":3,"bottom":4}})")),
         bj::parse(R"({"a":{"left":1,"top":2,"right":3,"bottom":4},"b":{"left":0,"top":0,"right":0,"bottom":9}})"), ""},
        {"crops missing", {.body = R"({"ok":true})"}, std::nullopt, decode + "invalid type: null, expected a map)"},
        {"crops null", ok_reply("crops", nullptr), std::nullopt, decode + "invalid type: null, expected a map)"},
        {"one entry lacks bottom", ok_reply("crops", bj::parse(R"({"a":[1,2,3,4],"b":{"left":1,"top":2,"right":3}})")),
         std::nullopt, decode + "missing field `bottom`)"},
    };
    for (const char* command : {"crops", "crop_delete"}) {
        for (const auto& c : cases) {
            h.server.on("GET", "/api/crops", c.reply);
            // Both routes get the same reply, so one table serves both commands.
            h.server.on("DELETE", "/api/crops", c.reply);
            const Answer a = h.call(command, R"({"channelId":"a"})");
            if (c.map) {
                ASSERT_TRUE(a.resolved) << command << " " << c.name << ": " << a;
                EXPECT_EQ(a.value, *c.map) << command << " " << c.name;  // object equality: any key order
            } else {
                EXPECT_EQ(a.code(), "error") << command << " " << c.name;
                EXPECT_EQ(a.message(), c.message) << command << " " << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace parvel
