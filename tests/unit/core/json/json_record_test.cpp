// Reading and writing the server's records: each case reads a text and shows either the record
// written back or the reader's failure text ("! ...").
#include "core/api/records.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace parvel::api {
namespace {

// One read-and-write check; the expected outcome is either the record as written back or "! "
// followed by the reader's error text.
struct Case {
    const char* input;
    const char* outcome;  // the record written back, or "! " and the failure text
};

// The input is parsed first with boost::json::parse; every input in these tables is valid JSON
// text, so only from_json decides the outcome.
template <class T>
std::string read_and_write(std::string_view text) {
    auto r = json::from_json<T>(boost::json::parse(text));
    // The failure text is prefixed with "! ", so it cannot be mistaken for a written record, which
    // is always JSON.
    if (!r) return "! " + r.error();
    // The record is written back rather than compared field by field, so the expected text also
    // shows the writer's field order and the defaults it fills in.
    return boost::json::serialize(json::to_json(*r));
}

// Accepts any array of Case rows through a span, and prints the input with each mismatch.
template <class T>
void check(std::span<const Case> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(read_and_write<T>(c.input), c.outcome) << "input: " << c.input;
    }
}

// A Me is read from an object by exact, case-sensitive key, so "ChannelId" leaves channelId
// missing and unknown keys are dropped, or from an array by position. Fields left out are written
// as discordEnabled false, discord null and botInviteUrl null. discord may be an object or an [id,
// name] array.
TEST(Records, Me) {
    // An array with the first three elements is read, six is the full length, two is too short and
    // seven too many. Between mistyped keys, the first in byte order is reported: "admin" comes
    // before "channelId", so admin's "yes" is reported although channelId holds 5. An explicit
    // null for discordEnabled is refused, although leaving it out is accepted.
    const Case cases[] = {
        {R"({"channelId":"c","channelName":"n","admin":true})",
         R"({"channelId":"c","channelName":"n","admin":true,"discordEnabled":false,"discord":null,"botInviteUrl":null})"},
        {R"({"botInviteUrl":"https://i","discord":{"name":"D","id":"1","x":[1]},"discordEnabled":true,"admin":false,"channelName":"","channelId":"c","extra":{}})",
         R"({"channelId":"c","channelName":"","admin":false,"discordEnabled":true,"discord":{"id":"1","name":"D"},"botInviteUrl":"https://i"})"},
        {R"({"channelId":"c","channelName":"n","admin":true,"discord":null})",
         R"({"channelId":"c","channelName":"n","admin":true,"discordEnabled":false,"discord":null,"botInviteUrl":null})"},
        {R"({"channelId":"c","channelName":"n","admin":true,"discord":["7","Q"]})",
         R"({"channelId":"c","channelName":"n","admin":true,"discordEnabled":false,"discord":{"id":"7","name":"Q"},"botInviteUrl":null})"},
        {R"({"channelId":"c","channelName":"n","admin":true,"discord":{}})", "! missing field `id`"},
        {R"({"channelId":"c","channelName":"n","admin":true,"discord":{"id":"1"}})", "! missing field `name`"},
        {R"({"channelId":"c","channelName":"n","admin":true,"discordEnabled":null})",
         "! invalid type: null, expected a boolean"},
        {R"({"ChannelId":"c","channelName":"n","admin":true})", "! missing field `channelId`"},
        {R"({"channelName":"n"})", "! missing field `channelId`"},
        // The earlier key in byte order is read first, whatever the text's order.
        {R"({"channelId":5,"admin":"yes","channelName":"n"})", "! invalid type: string \"yes\", expected a boolean"},
        {R"(["c","n",true])",
         R"({"channelId":"c","channelName":"n","admin":true,"discordEnabled":false,"discord":null,"botInviteUrl":null})"},
        {R"(["c","n",true,true,null,"u"])",
         R"({"channelId":"c","channelName":"n","admin":true,"discordEnabled":true,"discord":null,"botInviteUrl":"u"})"},
        {R"(["c","n"])", "! invalid length 2, expected struct Me with 6 elements"},
        {R"(["c","n",true,true,null,"u",1])", "! invalid length 7, expected fewer elements in array"},
        {R"(["c",1])", "! invalid type: integer `1`, expected a string"},
        {"null", "! invalid type: null, expected struct Me"},
        {"5", "! invalid type: integer `5`, expected struct Me"},
        {R"("abc")", "! invalid type: string \"abc\", expected struct Me"},
        {R"({"channelId":"c","channelName":"n","admin":1})", "! invalid type: integer `1`, expected a boolean"},
        {R"({"channelId":"c","channelName":"n","admin":"true"})", "! invalid type: string \"true\", expected a boolean"},
        // A repeated key reads with its last value.
        {R"({"channelId":"a","channelId":"b","channelName":"n","admin":false})",
         R"({"channelId":"b","channelName":"n","admin":false,"discordEnabled":false,"discord":null,"botInviteUrl":null})"},
    };
    // Every Me row runs through one parse, read and write round.
    check<Me>(cases);
}

// followers is an unsigned 64-bit number. 18446744073709551615 round-trips, but 2^64 does not fit
// an integer, so it comes back as a floating-point value and is refused. -1 is refused as out of
// range, and 1.0 and 1e3 are refused as floating point (1e3 is shown as 1000.0). imageUrl may be
// left out and is then written as null.
TEST(Records, ChannelHit) {
    // In the array form imageUrl is the third element, so five elements with true in that place
    // fail on its type before the length is judged, while five correct elements fail on the
    // length, as six are expected.
    const Case cases[] = {
        {R"({"channelId":"c","channelName":"n","verified":true,"followers":0,"live":false})",
         R"({"channelId":"c","channelName":"n","imageUrl":null,"verified":true,"followers":0,"live":false})"},
        {R"({"channelId":"c","channelName":"n","imageUrl":"","verified":true,"followers":18446744073709551615,"live":true})",
         R"({"channelId":"c","channelName":"n","imageUrl":"","verified":true,"followers":18446744073709551615,"live":true})"},
        {R"({"channelId":"c","channelName":"n","verified":true,"followers":-1,"live":false})",
         "! invalid value: integer `-1`, expected an unsigned 64-bit integer"},
        {R"({"channelId":"c","channelName":"n","verified":true,"followers":1.0,"live":false})",
         "! invalid type: floating point `1.0`, expected an unsigned 64-bit integer"},
        {R"({"channelId":"c","channelName":"n","verified":true,"followers":1e3,"live":false})",
         "! invalid type: floating point `1000.0`, expected an unsigned 64-bit integer"},
        {R"({"channelId":"c","channelName":"n","verified":true,"followers":"12","live":false})",
         "! invalid type: string \"12\", expected an unsigned 64-bit integer"},
        {R"({"channelId":"c","channelName":"n","verified":true,"followers":18446744073709551616,"live":false})",
         "! invalid type: floating point `18446744073709551616.0`, expected an unsigned 64-bit integer"},
        {R"({"channelId":"c","channelName":"n","verified":true,"live":false})", "! missing field `followers`"},
        {R"(["c","n",null,true,5,true])",
         R"({"channelId":"c","channelName":"n","imageUrl":null,"verified":true,"followers":5,"live":true})"},
        {R"(["c","n",true,5,true])", "! invalid type: boolean `true`, expected a string"},
        {R"(["c","n",null,true,5])", "! invalid length 5, expected struct ChannelHit with 6 elements"},
    };
    check<ChannelHit>(cases);
}

// Only channelId and live are required here; every other field is written back as null when it is
// left out.
TEST(Records, LiveInfo) {
    // The title with Hangul, escaped quotes and a newline round-trips unchanged. Eight array
    // elements are read, with thumbnail written as null, but seven are refused. A repeated "live"
    // keeps its last value, false, and a negative viewers count is refused as out of range.
    const Case cases[] = {
        {R"({"channelId":"c","live":true})",
         R"({"channelId":"c","channelName":null,"live":true,"title":null,"viewers":null,"blocked":null,"hls":null,"llhls":null,"thumbnail":null})"},
        {R"({"channelId":"","live":false,"viewers":null,"thumbnail":"","title":"제목 \"x\"\n","blocked":"adult"})",
         R"({"channelId":"","channelName":null,"live":false,"title":"제목 \"x\"\n","viewers":null,"blocked":"adult","hls":null,"llhls":null,"thumbnail":""})"},
        {R"({"channelId":"c","live":true,"viewers":12})",
         R"({"channelId":"c","channelName":null,"live":true,"title":null,"viewers":12,"blocked":null,"hls":null,"llhls":null,"thumbnail":null})"},
        {R"(["c","n",true,"t",3,null,"h","l"])",
         R"({"channelId":"c","channelName":"n","live":true,"title":"t","viewers":3,"blocked":null,"hls":"h","llhls":"l","thumbnail":null})"},
        {R"(["c","n",true,"t",3,null,"h"])", "! invalid length 7, expected struct LiveInfo with 9 elements"},
        {R"({"live":true,"live":false,"channelId":"c"})",
         R"({"channelId":"c","channelName":null,"live":false,"title":null,"viewers":null,"blocked":null,"hls":null,"llhls":null,"thumbnail":null})"},
        {R"({"channelId":"c","live":true,"viewers":-3})",
         "! invalid value: integer `-3`, expected an unsigned 64-bit integer"},
    };
    // Every LiveInfo row runs through one parse, read and write round.
    check<LiveInfo>(cases);
}

// Member needs addedAt as a signed 64-bit number, with null refused, while lastLoginAt and
// imageUrl may be left out. When both addedAt and admin are absent, addedAt is reported, because
// it sorts first in byte order.
TEST(Records, Member) {
    // The range is -9223372036854775808 to 9223372036854775807. 9223372036854775808 still fits an
    // unsigned integer and is refused as an out-of-range integer, but -9223372036854775809 is read
    // as a floating-point value and refused as floating point. The array form needs exactly six
    // elements.
    const Case cases[] = {
        {R"({"channelId":"c","channelName":"n","addedAt":-5,"admin":false})",
         R"({"channelId":"c","channelName":"n","imageUrl":null,"addedAt":-5,"lastLoginAt":null,"admin":false})"},
        {R"({"channelId":"c","channelName":"n","addedAt":9223372036854775807,"lastLoginAt":-9223372036854775808,"admin":true,"imageUrl":"i"})",
         R"({"channelId":"c","channelName":"n","imageUrl":"i","addedAt":9223372036854775807,"lastLoginAt":-9223372036854775808,"admin":true})"},
        {R"({"channelId":"c","channelName":"n","addedAt":null,"admin":false})",
         "! invalid type: null, expected a signed 64-bit integer"},
        {R"({"channelId":"c","channelName":"n","admin":false})", "! missing field `addedAt`"},
        {R"({"channelId":"c","channelName":"n"})", "! missing field `addedAt`"},
        {R"({"channelId":"c","channelName":"n","addedAt":9223372036854775808,"admin":false})",
         "! invalid value: integer `9223372036854775808`, expected a signed 64-bit integer"},
        {R"({"channelId":"c","channelName":"n","addedAt":12.5,"admin":false})",
         "! invalid type: floating point `12.5`, expected a signed 64-bit integer"},
        {R"({"channelId":"c","channelName":"n","addedAt":"12","admin":false})",
         "! invalid type: string \"12\", expected a signed 64-bit integer"},
        {R"({"channelId":"c","channelName":"n","addedAt":-9223372036854775809,"admin":false})",
         "! invalid type: floating point `-9223372036854775808.0`, expected a signed 64-bit integer"},
        {R"(["c","n",null,1])", "! invalid length 4, expected struct Member with 6 elements"},
        {R"(["c","n",null,1,null,true])",
         R"({"channelId":"c","channelName":"n","imageUrl":null,"addedAt":1,"lastLoginAt":null,"admin":true})"},
        {R"(["c","n",null,1,null,true,0])", "! invalid length 7, expected fewer elements in array"},
    };
    // Every Member row runs through one parse, read and write round.
    check<Member>(cases);
}

// discordUserId is required and name may be null; extra keys such as channelId are dropped. The
// array form needs both elements even when name is null, so ["1"] and [] are refused.
TEST(Records, VoiceLink) {
    // The written record always lists discordUserId first, then name.
    const Case cases[] = {
        {R"({"discordUserId":"1"})", R"({"discordUserId":"1","name":null})"},
        {R"({"discordUserId":"1","name":"","channelId":"x"})", R"({"discordUserId":"1","name":""})"},
        {R"(["1",null])", R"({"discordUserId":"1","name":null})"},
        {R"(["1"])", "! invalid length 1, expected struct VoiceLink with 2 elements"},
        {R"({"name":"a"})", "! missing field `discordUserId`"},
        {"[]", "! invalid length 0, expected struct VoiceLink with 2 elements"},
    };
    // Every VoiceLink row runs through one parse, read and write round.
    check<VoiceLink>(cases);
}

// VoiceWhere picks its variant from "status", which must exactly match ok, not-in-voice,
// bot-offline or error, so "OK" and "ok " are refused and a non-string status is a type error. The
// tag is read before any other key. bot-offline and not-in-voice carry no fields and drop extras;
// ok needs guild, channel, members and botInChannel; error needs message.
TEST(Records, VoiceWhere) {
    // In the array form the tag comes first and the variant's fields follow by position, so
    // ["bot-offline","x"] is refused for its one extra element, and [] reports the missing status.
    // A guild or channel may be an object or an [id, name] pair, and each member needs bot, while
    // avatar defaults to null. With status ok, "botInChannel" sorts before "channel", "guild" and
    // "members", so its bad type is reported first.
    const Case cases[] = {
        {R"({"status":"bot-offline"})", R"({"status":"bot-offline"})"},
        {R"({"status":"not-in-voice","guild":{"id":"1","name":"A"},"extra":1})", R"({"status":"not-in-voice"})"},
        {R"({"members":[{"id":"3","name":"M","bot":false}],"botInChannel":false,"status":"ok","guild":{"id":"1","name":"G"},"channel":["2","V"]})",
         R"({"status":"ok","guild":{"id":"1","name":"G"},"channel":{"id":"2","name":"V"},"members":[{"id":"3","name":"M","avatar":null,"bot":false}],"botInChannel":false})"},
        {R"({"status":"ok","guild":["1","G"],"channel":["2","V"],"members":[]})", "! missing field `botInChannel`"},
        {R"({"status":"ok","guild":["1","G"],"channel":["2","V"],"members":null,"botInChannel":true})",
         "! invalid type: null, expected a sequence"},
        {R"({"status":"ok","guild":null,"channel":["2","V"],"members":[],"botInChannel":true})",
         "! invalid type: null, expected struct Named"},
        {R"({"status":"ok","guild":["1","G"],"channel":["2","V","x"],"members":[],"botInChannel":true})",
         "! invalid length 3, expected fewer elements in array"},
        {R"({"status":"ok","guild":{"id":"1","name":"G","x":0},"channel":["2","V"],"members":[],"botInChannel":true})",
         R"({"status":"ok","guild":{"id":"1","name":"G"},"channel":{"id":"2","name":"V"},"members":[],"botInChannel":true})"},
        {R"({"status":"ok","botInChannel":"x","members":null})", "! invalid type: string \"x\", expected a boolean"},
        {R"({"status":"ok","guild":["1","G"],"channel":["2","V"],"members":[{"id":"3","name":"M","avatar":"a"}],"botInChannel":true})",
         "! missing field `bot`"},
        {R"({"status":"ok","guild":["1","G"],"channel":["2","V"],"members":[{"id":123,"name":"M","bot":true}],"botInChannel":true})",
         "! invalid type: integer `123`, expected a string"},
        {R"({"status":"ok","guild":["1","G"],"channel":["2","V"],"members":[["3","M",null]],"botInChannel":true})",
         "! invalid length 3, expected struct VoiceMember with 4 elements"},
        // The tag is looked at before anything else, wherever it stands.
        {R"({"botInChannel":"x","status":"OK"})",
         "! unknown variant `OK`, expected one of `ok`, `not-in-voice`, `bot-offline`, `error`"},
        {R"({"status":"ok "})", "! unknown variant `ok `, expected one of `ok`, `not-in-voice`, `bot-offline`, `error`"},
        {R"({"status":1})", "! invalid type: integer `1`, expected variant identifier"},
        {R"({"guild":["1","G"],"channel":["2","V"],"members":[],"botInChannel":true})", "! missing field `status`"},
        {R"({"status":"error"})", "! missing field `message`"},
        {R"({"status":"error","message":"x"})", R"({"status":"error","message":"x"})"},
        {"null", "! invalid type: null, expected internally tagged enum VoiceWhere"},
        {R"(["bot-offline"])", R"({"status":"bot-offline"})"},
        {R"(["bot-offline","x"])", "! invalid length 1, expected 0 elements"},
        {R"(["error","x"])", R"({"status":"error","message":"x"})"},
        {R"(["error"])", "! invalid length 0, expected struct variant VoiceWhere::Error with 1 element"},
        {R"(["error","x","y"])", "! invalid length 2, expected 1 element"},
        {"[]", "! missing field `status`"},
        {R"(["ok"])", "! invalid length 0, expected struct variant VoiceWhere::Ok with 4 elements"},
        {R"(["ok",["1","G"],["2","V"],[],true,1])", "! invalid length 5, expected 4 elements"},
        {R"(["ok",["1","G"],["2","V"],[],true])",
         R"({"status":"ok","guild":{"id":"1","name":"G"},"channel":{"id":"2","name":"V"},"members":[],"botInChannel":true})"},
    };
    // Every VoiceWhere row runs through one parse, read and write round.
    check<VoiceWhere>(cases);
}

// Crop holds four unsigned 32-bit values that are always written back in the order left, top,
// right, bottom. 4294967295 is accepted and 4294967296 refused, and floating-point values are
// refused even when whole. Extra keys such as "scale" are dropped, and "Left" does not count as
// left.
TEST(Records, Crop) {
    // When both are wrong, left's -1 is reported before top's "x", because "left" sorts first. In
    // [1,true] the bad element is reported, not the short length. A repeated left keeps its last
    // value, 2.
    const Case cases[] = {
        {R"({"left":0,"top":0,"right":0,"bottom":0})", R"({"left":0,"top":0,"right":0,"bottom":0})"},
        {R"({"bottom":40,"scale":2,"right":30,"top":20,"left":10})", R"({"left":10,"top":20,"right":30,"bottom":40})"},
        {R"({"left":10,"top":20,"right":30})", "! missing field `bottom`"},
        {"{}", "! missing field `left`"},
        {R"({"Left":10,"top":20,"right":30,"bottom":40})", "! missing field `left`"},
        {"[10,20,30,40]", R"({"left":10,"top":20,"right":30,"bottom":40})"},
        {"[10,20,30]", "! invalid length 3, expected struct Crop with 4 elements"},
        {"[]", "! invalid length 0, expected struct Crop with 4 elements"},
        {"[10,20,30,40,50]", "! invalid length 5, expected fewer elements in array"},
        {"[4294967295,0,0,0]", R"({"left":4294967295,"top":0,"right":0,"bottom":0})"},
        {"[4294967296,0,0,0]", "! invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
        {"[-1,0,0,0]", "! invalid value: integer `-1`, expected an unsigned 32-bit integer"},
        {"[10.0,0,0,0]", "! invalid type: floating point `10.0`, expected an unsigned 32-bit integer"},
        {"[10.5,0,0,0]", "! invalid type: floating point `10.5`, expected an unsigned 32-bit integer"},
        {"[1e2,0,0,0]", "! invalid type: floating point `100.0`, expected an unsigned 32-bit integer"},
        {R"(["10",0,0,0])", "! invalid type: string \"10\", expected an unsigned 32-bit integer"},
        {"[null,0,0,0]", "! invalid type: null, expected an unsigned 32-bit integer"},
        // A bad element ends the read before the length is judged.
        {"[1,true]", "! invalid type: boolean `true`, expected an unsigned 32-bit integer"},
        {R"({"top":"x","left":-1,"right":0,"bottom":0})", "! invalid value: integer `-1`, expected an unsigned 32-bit integer"},
        {R"({"left":1,"left":2,"top":0,"right":0,"bottom":0})", R"({"left":2,"top":0,"right":0,"bottom":0})"},
        {"null", "! invalid type: null, expected struct Crop"},
        {"true", "! invalid type: boolean `true`, expected struct Crop"},
        {R"("abc")", "! invalid type: string \"abc\", expected struct Crop"},
        {"[2000,0,0,0]", R"({"left":2000,"top":0,"right":0,"bottom":0})"},
    };
    // Every Crop row runs through one parse, read and write round.
    check<Crop>(cases);
}

// CropMap and VoiceLinkMap are read from JSON objects that map a key to a record, and an array in
// their place is refused; the vector is read from an array, and an object in its place is refused.
TEST(Records, Maps) {
    // Keys are read in byte order, so "a" with a null value fails before "b" with its one-element
    // array.
    const Case crop_maps[] = {
        {"{}", "{}"},
        {R"({"a":[1,2,3,4]})", R"({"a":{"left":1,"top":2,"right":3,"bottom":4}})"},
        // Values are read in ascending byte order of their keys: "a" fails before "b".
        {R"({"b":[1],"a":null})", "! invalid type: null, expected struct Crop"},
        {"[]", "! invalid type: sequence, expected a map"},
        {"null", "! invalid type: null, expected a map"},
    };
    check<CropMap>(crop_maps);
    // A map value is read like a single VoiceLink, so a missing discordUserId inside it fails the
    // whole map.
    const Case link_maps[] = {
        {R"({"ch":{"discordUserId":"9","name":"디코"}})", R"({"ch":{"discordUserId":"9","name":"디코"}})"},
        {R"({"ch":{"name":"x"}})", "! missing field `discordUserId`"},
    };
    check<VoiceLinkMap>(link_maps);
    // The elements of one list may mix the array and object forms, and the second element's
    // missing channelName fails the whole list.
    const Case member_lists[] = {
        {"[]", "[]"},
        {"{}", "! invalid type: map, expected a sequence"},
        {R"([["c","n",null,1,null,true],{"channelId":"d"}])", "! missing field `channelName`"},
    };
    check<std::vector<Member>>(member_lists);
}

TEST(Records, WritesControlCharactersAsEscapes) {
    const VoiceLink link{"\x01\b\t\n\f\r\x1f\"\\/", "한국어"};
    EXPECT_EQ(boost::json::serialize(json::to_json(link)),
              R"({"discordUserId":"\u0001\b\t\n\f\r\u001f\"\\/","name":"한국어"})");
}

}  // namespace
}  // namespace parvel::api
