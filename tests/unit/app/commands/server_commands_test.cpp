// discord_unlink, voice, the voice links and the allow list through the command table: what each
// sends to the server, byte for byte, and what it answers; then the failures they share.
#include "tests/unit/app/commands/server_fixture.hpp"

#include "core/texts.hpp"

#include <tuple>

namespace parvel::test {
namespace {

namespace json = boost::json;
using test::CommandAnswer;

// One request row. The command name and its JSON argument text go in. Out come the method, target
// and body the fake server must receive, the reply body the fake serves back, and the answer the
// command must give.
struct RequestCase {
    const char* name;
    const char* command;
    const char* args;
    const char* method;
    const char* target;           // path and query exactly as sent
    std::optional<const char*> body;  // exact bytes; none: no body at all
    const char* reply;            // the whole reply body
    CommandAnswer answer;
};

// Builds a succeeded answer from JSON text. json::parse throws on bad text, so a typo in any table
// literal stops the test binary during static initialization, before any test runs.
CommandAnswer resolved(const char* json_text) { return {true, json::parse(json_text)}; }

// The links reply holds one entry with an unknown "extra" field and one entry with no name, keyed
// by "c 2". kLinksAnswer shows the command keeps only discordUserId and name per link, drops
// "extra", and turns an absent name into null.
const char* const kLinks = R"({"ok":true,"links":{"c1":{"discordUserId":"d1","name":"진행자","extra":1},"c 2":{"discordUserId":"d2"}}})";
const char* const kLinksAnswer = R"({"c1":{"discordUserId":"d1","name":"진행자"},"c 2":{"discordUserId":"d2","name":null}})";
// Three members in server order, with "b" twice, an unknown "x" field, a negative addedAt, and
// imageUrl and lastLoginAt both absent and explicitly null. kMembersAnswer shows that duplicates
// and order survive, unknown fields are dropped, and absent optional fields come back as null.
const char* const kMembers =
    R"({"ok":true,"members":[{"channelId":"b","channelName":"둘","addedAt":5,"admin":false,"x":[1]},)"
    R"({"channelId":"a","channelName":"하나","imageUrl":"https://img/a.png","addedAt":-3,"lastLoginAt":99,"admin":true},)"
    R"({"channelId":"b","channelName":"둘","addedAt":5,"admin":false,"imageUrl":null,"lastLoginAt":null}]})";
const char* const kMembersAnswer =
    R"([{"channelId":"b","channelName":"둘","imageUrl":null,"addedAt":5,"lastLoginAt":null,"admin":false},)"
    R"({"channelId":"a","channelName":"하나","imageUrl":"https://img/a.png","addedAt":-3,"lastLoginAt":99,"admin":true},)"
    R"({"channelId":"b","channelName":"둘","imageUrl":null,"addedAt":5,"lastLoginAt":null,"admin":false}])";
// All three voice operations get this same reply and must answer only its inner "voice" object.
const char* const kNotInVoice = R"({"ok":true,"voice":{"status":"not-in-voice"}})";

// Traced rows. voice_link_put sends "name":null when name is absent, and always writes its keys in
// the order channelId, discordUserId, name, whatever order the args use. It also keeps spaces and
// escapes untrimmed. In voice_link_delete, "a+b&c d" becomes "a%2Bb%26c+d": '+' becomes %2B, '&'
// becomes %26 and a space becomes '+'. "/=%~" are percent-encoded while "*-._" pass as they are.
// An empty channelId still sends "?ch=". discord_unlink answers null whatever the reply holds.
const RequestCase kRequests[] = {
    {"discord_unlink", "discord_unlink", "{}", "DELETE", "/api/discord", std::nullopt, R"({"ok":true})",
     resolved("null")},
    {"discord_unlink_ignores_content", "discord_unlink", "{}", "DELETE", "/api/discord", std::nullopt,
     R"({"ok":true,"discord":"whatever","x":[1,2]})", resolved("null")},
    {"voice_join", "voice", R"({"op":"join"})", "POST", "/api/voice/join", std::nullopt, kNotInVoice,
     resolved(R"({"status":"not-in-voice"})")},
    {"voice_leave", "voice", R"({"op":"leave"})", "POST", "/api/voice/leave", std::nullopt, kNotInVoice,
     resolved(R"({"status":"not-in-voice"})")},
    {"voice_where", "voice", R"({"op":"where","other":1})", "GET", "/api/voice/where", std::nullopt, kNotInVoice,
     resolved(R"({"status":"not-in-voice"})")},
    {"voice_links", "voice_links", "{}", "GET", "/api/voice-links", std::nullopt, kLinks, resolved(kLinksAnswer)},
    {"voice_links_empty", "voice_links", "{}", "GET", "/api/voice-links", std::nullopt,
     R"({"ok":true,"links":{}})", resolved("{}")},
    {"voice_link_put_name_absent", "voice_link_put", R"({"channelId":"a+b&c d","discordUserId":" 42 "})", "PUT",
     "/api/voice-links", R"({"channelId":"a+b&c d","discordUserId":" 42 ","name":null})", kLinks,
     resolved(kLinksAnswer)},
    {"voice_link_put_name_null", "voice_link_put", R"({"channelId":"c1","discordUserId":"d1","name":null})", "PUT",
     "/api/voice-links", R"({"channelId":"c1","discordUserId":"d1","name":null})", kLinks, resolved(kLinksAnswer)},
    {"voice_link_put_name_empty", "voice_link_put", R"({"name":"","discordUserId":"","channelId":""})", "PUT",
     "/api/voice-links", R"({"channelId":"","discordUserId":"","name":""})", kLinks, resolved(kLinksAnswer)},
    {"voice_link_put_name_korean", "voice_link_put", R"({"channelId":" 채널 ","discordUserId":"d1","name":" 진행자\"\\"})",
     "PUT", "/api/voice-links", R"({"channelId":" 채널 ","discordUserId":"d1","name":" 진행자\"\\"})", kLinks,
     resolved(kLinksAnswer)},
    {"voice_link_delete", "voice_link_delete", R"({"channelId":"a+b&c d"})", "DELETE",
     "/api/voice-links?ch=a%2Bb%26c+d", std::nullopt, kLinks, resolved(kLinksAnswer)},
    {"voice_link_delete_korean", "voice_link_delete", R"({"channelId":" 채널 "})", "DELETE",
     "/api/voice-links?ch=+%EC%B1%84%EB%84%90+", std::nullopt, R"({"ok":true,"links":{}})", resolved("{}")},
    {"voice_link_delete_reserved", "voice_link_delete", R"({"channelId":"x/y=z%~*-._"})", "DELETE",
     "/api/voice-links?ch=x%2Fy%3Dz%25%7E*-._", std::nullopt, R"({"ok":true,"links":{}})", resolved("{}")},
    {"voice_link_delete_empty", "voice_link_delete", R"({"channelId":""})", "DELETE", "/api/voice-links?ch=",
     std::nullopt, R"({"ok":true,"links":{}})", resolved("{}")},
    {"admin_members", "admin_members", "{}", "GET", "/api/admin/members", std::nullopt, kMembers,
     resolved(kMembersAnswer)},
    {"admin_members_empty", "admin_members", "{}", "GET", "/api/admin/members", std::nullopt,
     R"({"ok":true,"members":[]})", resolved("[]")},
    {"admin_add", "admin_add", R"({"channelId":" a+b&c 채널 "})", "POST", "/api/admin/members",
     R"({"channelId":" a+b&c 채널 "})", kMembers, resolved(kMembersAnswer)},
    {"admin_add_empty", "admin_add", R"({"channelId":""})", "POST", "/api/admin/members", R"({"channelId":""})",
     kMembers, resolved(kMembersAnswer)},
    {"admin_remove", "admin_remove", R"({"channelId":" a+b&c 채널 "})", "DELETE",
     "/api/admin/members?ch=+a%2Bb%26c+%EC%B1%84%EB%84%90+", std::nullopt, kMembers, resolved(kMembersAnswer)},
    {"admin_remove_empty", "admin_remove", R"({"channelId":""})", "DELETE", "/api/admin/members?ch=", std::nullopt,
     R"({"ok":true,"members":[]})", resolved("[]")},
};

// gtest prints a parameter with this, so a failing row is reported by its name instead of as raw
// struct bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

// Each row runs in a fresh ServerCommands fixture, already signed in with "key-1".
class ServerRequest : public ServerCommands, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ServerRequest, SendsExactlyThisAndAnswersTheServersValue) {
    const RequestCase& c = GetParam();
    const std::string target = c.target;
    // The fake route is matched by path alone, so any query is cut off here: find gives npos when
    // there is no '?', and substr(0, npos) keeps the whole target. For example,
    // "/api/voice-links?ch=" registers "/api/voice-links". The full target, query included, is
    // compared after the call.
    server_.on(c.method, target.substr(0, target.find('?')), test::FakeReply{200, c.reply});

    // Uses the fixture's operator==, which compares both the resolved flag and the JSON value.
    EXPECT_EQ(call(c.command, c.args), c.answer);

    const auto requests = server_.requests();
    // ASSERT rather than EXPECT, because the lines below index requests[0] and must not run when
    // nothing was sent.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    // The fixture constructor set "key-1", and every command must carry it as a Bearer token.
    EXPECT_EQ(r.header("authorization"), "Bearer key-1");
    // A row with a body checks the bytes exactly, so key order and escapes such as "\"\\" must
    // match as written. A row without one requires an empty body and no content-type header at
    // all.
    if (c.body) {
        EXPECT_EQ(r.body, *c.body);
        EXPECT_EQ(r.header("content-type"), "application/json");
    } else {
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.header("content-type"), std::nullopt);
    }
}

// The lambda names each generated test after its row. gtest accepts only letters, digits and
// underscores in these names and needs them to be unique, so new rows must follow both rules.
INSTANTIATE_TEST_SUITE_P(Discord, ServerRequest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// The failures every one of these commands shares: one row per command, one column per fault.
struct Command {
    const char* name;
    const char* args;
    const char* method;
    const char* path;
    // false makes ServerFaultsBecomeTheirCmdErrors skip the faults whose expected message is
    // empty. For a command like this, a reply with no data key is not a failure: the first table
    // shows {"ok":true} answering null.
    bool has_data_key;  // discord_unlink takes the whole reply
};

// voice appears twice so that both its GET and its POST route meet every fault. Each args value is
// the smallest one the bridge accepts. Paths carry no query because the fake matches on path
// alone.
const Command kCommands[] = {
    {"discord_unlink", "{}", "DELETE", "/api/discord", false},
    {"voice", R"({"op":"where"})", "GET", "/api/voice/where", true},
    {"voice", R"({"op":"join"})", "POST", "/api/voice/join", true},
    {"voice_links", "{}", "GET", "/api/voice-links", true},
    {"voice_link_put", R"({"channelId":"c","discordUserId":"d"})", "PUT", "/api/voice-links", true},
    {"voice_link_delete", R"({"channelId":"c"})", "DELETE", "/api/voice-links", true},
    {"admin_members", "{}", "GET", "/api/admin/members", true},
    {"admin_add", R"({"channelId":"c"})", "POST", "/api/admin/members", true},
    {"admin_remove", R"({"channelId":"c"})", "DELETE", "/api/admin/members", true},
};

struct Fault {
    const char* name;
    test::FakeReply reply;
    CommandAnswer answer;  // an empty message: any Decode text, checked by its start
};

// Held as std::string so that kDecode + "HTTP 502)" concatenates. Every decode failure's message
// must begin with this prefix.
const std::string kDecode = texts::kApiDecodePrefix;

// A 401 keeps code "unauthorized" and uses the server's text, or kApiUnknownError when there is
// none. A refusal with any other status gets code "error". The string "true" in ok_not_true is not
// accepted as true, even though that reply carries valid data for every command. null_data_key
// sets all three data keys to null, so one reply fits each command.
const Fault kFaults[] = {
    {"unauthorized_with_text", test::error_reply("키가 바뀌었어요", 401), failure("unauthorized", "키가 바뀌었어요")},
    {"unauthorized_without_text", {401, R"({"ok":false})"}, failure("unauthorized", texts::kApiUnknownError)},
    {"refused_with_text", test::error_reply("관리자만 할 수 있어요", 403), failure("error", "관리자만 할 수 있어요")},
    {"refused_without_text", {200, R"({"ok":false,"error":7})"}, failure("error", texts::kApiUnknownError)},
    {"ok_not_true", {200, R"({"ok":"true","links":{},"members":[],"voice":{"status":"bot-offline"}})"},
     failure("error", texts::kApiUnknownError)},
    {"not_json", {502, "<html>bad gateway</html>"}, failure("error", kDecode + "HTTP 502)")},
    {"missing_data_key", {200, R"({"ok":true})"}, failure("error", "")},
    {"null_data_key", {200, R"({"ok":true,"links":null,"members":null,"voice":null})"}, failure("error", "")},
};

class SharedFailures : public ServerCommands {};

TEST_F(SharedFailures, WithoutAKeyNothingIsSent) {
    // Clears the key before anything runs. Every command must then refuse with not-logged-in, and
    // no request may reach the fake server at all.
    sign_out();
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.name, c.args), failure("unauthorized", texts::kApiNotLoggedIn));
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SharedFailures, ServerFaultsBecomeTheirCmdErrors) {
    for (const Fault& f : kFaults) {
        for (const Command& c : kCommands) {
            // Skips commands without a data key for the faults whose expected message is empty,
            // that is, the missing and null data-key replies.
            if (!c.has_data_key && (f.answer.value.at("message").as_string().empty())) continue;
            SCOPED_TRACE(std::string(f.name) + " / " + c.name + " " + c.args);
            // Each fault and command pair sets its own reply on the command's route before the
            // call.
            server_.on(c.method, c.path, f.reply);
            const CommandAnswer got = call(c.name, c.args);
            // An empty expected message means "any decode failure". Only the code and the prefix
            // are checked, because rfind(prefix, 0) returns 0 only when the message starts with
            // the prefix.
            if (f.answer.value.at("message").as_string().empty()) {
                ASSERT_FALSE(got.resolved) << got.text();
                EXPECT_EQ(got.value.at("code"), "error");
                EXPECT_EQ(std::string(got.value.at("message").as_string()).rfind(kDecode, 0), 0u) << got.text();
            } else {
                EXPECT_EQ(got, f.answer);
            }
        }
    }
}

TEST_F(SharedFailures, ABrokenConnectionIsANetworkFailure) {
    for (const Command& c : kCommands) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        // The fake drops the connection before sending any reply. Every command must then reject
        // with code "error" and a message that starts with the network prefix.
        server_.on(c.method, c.path, test::FakeReply{.cut = test::FakeReply::Cut::BeforeReply});
        const CommandAnswer got = call(c.name, c.args);
        ASSERT_FALSE(got.resolved);
        EXPECT_EQ(got.value.at("code"), "error");
        EXPECT_EQ(std::string(got.value.at("message").as_string()).rfind(texts::kApiNetworkPrefix, 0), 0u) << got.text();
    }
}

// Payloads of the wrong shape fail the whole reply, whatever else they hold.
TEST_F(SharedFailures, AMisshapenPayloadIsADecodeFailure) {
    // Each of these replies is rejected as a whole. The cases are: a second link missing
    // discordUserId even though c1 is valid, links given as an array, a numeric discordUserId,
    // members given as an object, a fractional addedAt, a lastLoginAt one above the largest int64,
    // a string admin, and a member without channelId.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"GET", "/api/voice-links", "voice_links", R"({"ok":true,"links":{"c1":{"discordUserId":"d1"},"c2":{"name":"x"}}})"},
        {"GET", "/api/voice-links", "voice_links", R"({"ok":true,"links":[{"discordUserId":"d1"}]})"},
        {"GET", "/api/voice-links", "voice_links", R"({"ok":true,"links":{"c1":{"discordUserId":7}}})"},
        {"GET", "/api/admin/members", "admin_members", R"({"ok":true,"members":{"a":{"channelId":"a"}}})"},
        {"GET", "/api/admin/members", "admin_members",
         R"({"ok":true,"members":[{"channelId":"a","channelName":"A","addedAt":1.5,"admin":false}]})"},
        {"GET", "/api/admin/members", "admin_members",
         R"({"ok":true,"members":[{"channelId":"a","channelName":"A","addedAt":1,"lastLoginAt":9223372036854775808,"admin":false}]})"},
        {"GET", "/api/admin/members", "admin_members",
         R"({"ok":true,"members":[{"channelId":"a","channelName":"A","addedAt":1,"admin":"yes"}]})"},
        {"GET", "/api/admin/members", "admin_members", R"({"ok":true,"members":[{"channelName":"A","addedAt":1,"admin":true}]})"},
    };
    for (const auto& [method, path, command, reply] : cases) {
        SCOPED_TRACE(reply);
        server_.on(method, path, test::FakeReply{200, reply});
        // Both commands take no arguments, so the default "{}" is used.
        const CommandAnswer got = call(command);
        ASSERT_FALSE(got.resolved) << got.text();
        EXPECT_EQ(got.value.at("code"), "error");
        EXPECT_EQ(std::string(got.value.at("message").as_string()).rfind(kDecode, 0), 0u) << got.text();
    }
}

// Arguments the bridge refuses before the command runs: a plain text, nothing sent.
TEST_F(SharedFailures, MissingOrMistypedArgumentsAreRefusedByTheBridge) {
    // The cases are: op missing, numeric or null; put without channelId or without discordUserId;
    // a name that is neither a string nor null; and channelId given as a number or an array.
    const std::pair<const char*, const char*> refused[] = {
        {"voice", "{}"},
        {"voice", R"({"op":1})"},
        {"voice", R"({"op":null})"},
        {"voice_link_put", R"({"discordUserId":"d"})"},
        {"voice_link_put", R"({"channelId":"c"})"},
        {"voice_link_put", R"({"channelId":"c","discordUserId":"d","name":5})"},
        {"voice_link_delete", R"({"channelId":3})"},
        {"admin_add", "{}"},
        {"admin_remove", R"({"channelId":["c"]})"},
    };
    for (const auto& [name, args] : refused) {
        SCOPED_TRACE(std::string(name) + " " + args);
        const CommandAnswer got = call(name, args);
        EXPECT_FALSE(got.resolved);
        // The bridge answers with a bare string, not with a {code, message} object.
        EXPECT_TRUE(got.value.is_string()) << got.text();
    }
    // Checked once after the loop, so it covers all the refused calls together.
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace parvel::test
