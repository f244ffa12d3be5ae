// voice: the op checked before anything else, and every shape of the server's VoiceWhere.
#include "tests/unit/app/commands/server_fixture.hpp"

#include "core/texts.hpp"

namespace parvel::test {
namespace {

namespace json = boost::json;
using test::CommandAnswer;

// Adds nothing to ServerCommands. The tests rely on its fake `server_` and on `call`, `failure`
// and `sign_out`.
class VoiceCommand : public ServerCommands {};

// Every op here differs from `join`, `where` or `leave` by case, width, extra whitespace, a
// trailing newline, a cut or a joined word. Each one must get the same unknown-op failure.
TEST_F(VoiceCommand, OnlyTheThreeOpsPassSignedInOrOut) {
    // `std::string("join\0", 5)` is built with an explicit length so the string keeps the NUL
    // after "join"; a plain literal would stop at the NUL.
    const std::string refused[] = {"JOIN", "Where", "", " where", "where ", "leave\n", std::string("join\0", 5), "wher", "joinleave",
                                   "ｊｏｉｎ"};
    // Signed in comes first, so `sign_out` runs once, at the switch. Both passes expect the same
    // refusal, so the op is judged before sign-in matters.
    for (bool signed_in : {true, false}) {
        if (!signed_in) sign_out();
        for (const std::string& op : refused) {
            SCOPED_TRACE((signed_in ? "signed in, op " : "signed out, op ") + op);
            // `json::serialize` escapes the newline, NUL and non-ASCII characters, so every op
            // reaches the command inside valid JSON.
            const std::string args = json::serialize(json::object{{"op", op}});
            EXPECT_EQ(call("voice", args), failure("error", texts::kVoiceUnknownOp));
        }
    }
    // None of the refused ops, in either state, may send anything to the fake server.
    EXPECT_TRUE(server_.requests().empty());
}

// One shape of the server's `voice` value, paired with the answer the command should give for it.
struct WhereCase {
    const char* name;
    const char* voice;  // the value under "voice"; nullptr: the key is left out
    std::optional<const char*> answer;  // none: a Decode failure
};

// Successful answers drop unlisted keys (`icon`, `deaf`, `extra`, `code`), put keys in a fixed
// order, turn a missing `avatar` into null and reduce `not-in-voice` to its status. A Decode
// failure comes from these: a status outside the known lowercase set, a non-text status, or an
// `ok` reply missing `botInChannel`, `members`, `guild` or a member's `bot`. It also comes from an
// `error` without `message`, or a `voice` that is null or absent.
const WhereCase kWhere[] = {
    {"ok",
     R"({"status":"ok","guild":{"id":"g","name":"길드","icon":"x"},"channel":{"name":"음성","id":"v"},)"
     R"("members":[{"id":"1","name":"나","avatar":"https://cdn/a.png","bot":false,"deaf":true},{"bot":true,"name":"봇","id":"2"}],)"
     R"("botInChannel":true,"extra":1})",
     R"({"status":"ok","guild":{"id":"g","name":"길드"},"channel":{"id":"v","name":"음성"},)"
     R"("members":[{"id":"1","name":"나","avatar":"https://cdn/a.png","bot":false},{"id":"2","name":"봇","avatar":null,"bot":true}],)"
     R"("botInChannel":true})"},
    {"ok_empty_channel", R"({"botInChannel":false,"members":[],"channel":{"id":"v","name":""},"guild":{"id":"g","name":"G"},"status":"ok"})",
     R"({"status":"ok","guild":{"id":"g","name":"G"},"channel":{"id":"v","name":""},"members":[],"botInChannel":false})"},
    {"not_in_voice", R"({"status":"not-in-voice","guild":{"id":"g","name":"G"}})", R"({"status":"not-in-voice"})"},
    {"bot_offline", R"({"status":"bot-offline"})", R"({"status":"bot-offline"})"},
    {"error_is_an_answer", R"({"status":"error","message":"봇이 들어갈 수 없어요","code":50013})",
     R"({"status":"error","message":"봇이 들어갈 수 없어요"})"},
    {"unknown_status", R"({"status":"OK"})", std::nullopt},
    {"status_not_text", R"({"status":1})", std::nullopt},
    {"no_status", R"({"message":"x"})", std::nullopt},
    {"ok_without_bot_in_channel", R"({"status":"ok","guild":{"id":"g","name":"G"},"channel":{"id":"v","name":"V"},"members":[]})",
     std::nullopt},
    {"ok_without_members", R"({"status":"ok","guild":{"id":"g","name":"G"},"channel":{"id":"v","name":"V"},"botInChannel":true})",
     std::nullopt},
    {"ok_without_guild", R"({"status":"ok","channel":{"id":"v","name":"V"},"members":[],"botInChannel":true})", std::nullopt},
    {"member_without_bot", R"({"status":"ok","guild":{"id":"g","name":"G"},"channel":{"id":"v","name":"V"},)"
     R"("members":[{"id":"1","name":"나"}],"botInChannel":true})", std::nullopt},
    {"error_without_message", R"({"status":"error"})", std::nullopt},
    {"voice_null", "null", std::nullopt},
    {"voice_missing", nullptr, std::nullopt},
};

// Lets gtest name a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const WhereCase& c, std::ostream* os) { *os << c.name; }

class VoiceWhereReply : public ServerCommands, public ::testing::WithParamInterface<WhereCase> {};

TEST_P(VoiceWhereReply, IsAnsweredInItsOwnShapeOrRefused) {
    const WhereCase& c = GetParam();
    // The value is wrapped in an `{"ok":true,...}` envelope. A null `voice` pointer drops the key
    // entirely, which differs from the case whose value is the text `null`.
    const std::string reply = c.voice ? std::string(R"({"ok":true,"voice":)") + c.voice + "}" : R"({"ok":true})";
    // Every case makes the fake server answer with HTTP 200, so any refusal comes from decoding
    // the body, not from the status.
    server_.on("GET", "/api/voice/where", test::FakeReply{200, reply});
    const CommandAnswer got = call("voice", R"({"op":"where"})");
    // The expected literal is parsed and serialized again, so its spacing does not matter but its
    // key order does.
    if (c.answer) {
        EXPECT_TRUE(got.resolved) << got.text();
        // Compared as text: the keys must come in their order.
        EXPECT_EQ(got.text(), json::serialize(json::parse(*c.answer)));
    } else {
        // `rfind(prefix, 0) == 0` tests that the message starts with the decode prefix. The detail
        // after the prefix is not checked.
        ASSERT_FALSE(got.resolved) << got.text();
        EXPECT_EQ(got.value.at("code"), "error");
        EXPECT_EQ(std::string(got.value.at("message").as_string()).rfind(texts::kApiDecodePrefix, 0), 0u) << got.text();
    }
}

// The case name becomes the test suffix, e.g.
// `Discord/VoiceWhereReply.IsAnsweredInItsOwnShapeOrRefused/voice_null`. Every name is a plain
// identifier, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Discord, VoiceWhereReply, ::testing::ValuesIn(kWhere),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace parvel::test
