// Parsing JSON text (depth, stray text, repeated keys), the sorted and pretty writers, the
// camelCase key mapping and the integer widths of the record reader.
#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <limits>

namespace parvel::json {
namespace {

// Builds `depth` opening brackets followed by as many closing ones, so depth 3 gives "[[[]]]"; the
// cases below use it to probe the nesting limit, where 127 levels parse and 128 do not.
std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonParse, AcceptsOneValueWithWhiteSpaceAround) {
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {" \t\r\n{\"a\":1} \t\r\n", true},
        {"{\"a\":1}x", false},
        {"{\"a\":1} {}", false},
        {"\xEF\xBB\xBF{}", false},              // byte-order mark
        {"", false},
        {"   ", false},
        {"{\"a\":\"\xC3\x28\"}", false},         // not UTF-8
        {"{\"a\":1,}", false},
        {"// c\n{}", false},
        {nested_arrays(127), true},
        {nested_arrays(128), false},
    };
    for (const auto& c : cases) {
        // The message is cut to 40 characters so the long bracket texts do not flood the failure
        // output; both parse entry points must accept or refuse the same texts.
        EXPECT_EQ(parse(c.text).has_value(), c.ok) << c.text.substr(0, 40);
        EXPECT_EQ(parse_noting_repeats(c.text).has_value(), c.ok) << c.text.substr(0, 40);
    }
}

// Each refused text must fail with kNumberOutOfRange from `parse`, even when the number sits deep
// inside arrays and objects; `parse_noting_repeats` is checked only for accepting or refusing.
TEST(JsonParse, RefusesNumbersNoDoubleCanHold) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"1e400", false},
        {"-1e400", false},
        {"0e400", false},  // NaN in Boost.JSON 1.81
        {"[1,[2,{\"a\":1e400}]]", false},
        {"{\"ok\":true,\"me\":{\"x\":1E+999}}", false},
        {"1e308", true},
        {"-1.7976931348623157e308", true},
        {"1e-400", true},  // underflows to zero, which is finite
        {"-0.0", true},
        {"18446744073709551616", true},  // beyond 64 bits: a finite double
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.text);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
        if (!c.ok) {
            // Reading `error()` is only valid on a refused case, hence the guard above.
            EXPECT_EQ(parsed.error(), kNumberOutOfRange) << c.text;
        }
        EXPECT_EQ(parse_noting_repeats(c.text).has_value(), c.ok) << c.text;
    }
    // The next text parses as usual.
    EXPECT_EQ(boost::json::serialize(*parse("[1.5,2]")), "[1.5E0,2]");
}

// The plain writer keeps insertion order ("b" before "a") while the sorted writer reorders keys;
// all three must turn infinity and NaN into null, whether in objects, arrays or at top level.
TEST(JsonWrite, EveryWriterWritesNonFiniteNumbersAsNull) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const boost::json::value v = {{"b", inf}, {"a", boost::json::array{-inf, nan, 1.5}}};
    EXPECT_EQ(json::serialize(v), R"({"b":null,"a":[null,null,1.5E0]})");
    EXPECT_EQ(serialize_sorted(v), R"({"a":[null,null,1.5E0],"b":null})");
    EXPECT_EQ(serialize_pretty(v), "{\n  \"b\": null,\n  \"a\": [\n    null,\n    null,\n    1.5E0\n  ]\n}");
    EXPECT_EQ(json::serialize(boost::json::value(nan)), "null");
    // Records: never written, and refused when a value built in memory holds one.
    EXPECT_EQ(json::serialize(to_json(inf)), "null");
    // The record reader refuses a non-finite double that was built in memory rather than parsed,
    // and reports it with the exact message below.
    const auto read = from_json<double>(boost::json::value(inf));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "invalid value: floating point `inf`, expected a finite number");
    const auto finite = from_json<double>(boost::json::value(2.5));
    ASSERT_TRUE(finite);
    EXPECT_EQ(*finite, 2.5);
}

TEST(JsonParse, RepeatedKeyKeepsLastValue) {
    auto v = parse(R"({"a":1,"a":2})");
    ASSERT_TRUE(v);
    EXPECT_EQ(boost::json::serialize(*v), R"({"a":2})");
}

// Each entry is the JSON pointer of the object plus the key, listed once however often the key
// repeats: three "a" keys give one entry. The root object is "", an array index is its position
// ("/2"), and "y/~" escapes to "/y~1~0".
TEST(JsonParse, NotesEveryRepeatedKeyWithItsObject) {
    const struct {
        const char* text;
        std::vector<RepeatedKey> repeated;
    } cases[] = {
        {R"({"a":1,"b":{"a":2},"c":[{"a":3}]})", {}},
        {R"({"a":1,"a":2,"a":3})", {{"", "a"}}},
        {R"({"obs":{"mode":"x","mode":"y"},"q":1})", {{"/obs", "mode"}}},
        {R"([1,{"k":0},{"k":1,"k":2}])", {{"/2", "k"}}},
        {R"({"x":[[{"k":1,"k":2}]],"y/~":{"z":0,"z":1}})", {{"/x/0/0", "k"}, {"/y~1~0", "z"}}},
        // Keys that only look alike, and a key split by an escape, are compared as text.
        {R"({"k":1,"K":2,"\u006b":3})", {{"", "k"}}},
        {R"({"a":{"b":1},"c":{"b":2}})", {}},
    };
    for (const auto& c : cases) {
        auto p = parse_noting_repeats(c.text);
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->repeated, c.repeated) << c.text;
    }
    // `repeats` must match both the object pointer and the key; the same key under another object,
    // or another key under the same object, is not reported.
    auto p = parse_noting_repeats(R"({"obs":{"mode":"x","mode":"y"}})");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->repeats("/obs", "mode"));
    EXPECT_FALSE(p->repeats("", "mode"));
    EXPECT_FALSE(p->repeats("/obs", "host"));
}

// Keys are sorted inside nested objects and inside objects held in arrays; the expected order "A",
// "a", "b", "é" is plain byte order, uppercase ASCII first and the multi-byte character last.
TEST(JsonWrite, SortedCompactOrdersKeysAtEveryLevel) {
    auto v = boost::json::parse(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"B":null},"é":"\n","A":true})");
    EXPECT_EQ(serialize_sorted(v), R"({"A":true,"a":{"B":null,"z":[{"x":2,"y":1}]},"b":1,"é":"\n"})");
}

// Empty objects and arrays stay on one line as "{}" and "[]", a space follows each colon, and the
// text ends with the closing brace and no newline.
TEST(JsonWrite, PrettyIndentsByTwoAndEndsWithoutNewline) {
    auto v = boost::json::parse(R"({"obs":{"mode":"remote","port":4455},"e":{},"l":[1,[]],"s":true})");
    EXPECT_EQ(serialize_pretty(v),
              "{\n"
              "  \"obs\": {\n"
              "    \"mode\": \"remote\",\n"
              "    \"port\": 4455\n"
              "  },\n"
              "  \"e\": {},\n"
              "  \"l\": [\n"
              "    1,\n"
              "    []\n"
              "  ],\n"
              "  \"s\": true\n"
              "}");
}

TEST(JsonRecord, CamelCaseKeys) {
    const std::pair<const char*, const char*> cases[] = {
        {"channel_id", "channelId"}, {"bot_in_channel", "botInChannel"}, {"hls", "hls"},
        {"discord_user_id", "discordUserId"}, {"x_1", "x1"}, {"", ""},
    };
    // An underscore is dropped and the next character upper-cased; in "x_1" the digit has no case,
    // so it gives "x1", and the empty key stays empty.
    for (const auto& [snake, camel] : cases) EXPECT_EQ(camel_case(snake), camel);
}

// Reads `text` as T and writes it back, or returns "! " followed by the error, so one string
// comparison covers both success and each refusal message.
template <class T>
std::string read_text(const char* text) {
    auto r = from_json<T>(boost::json::parse(text));
    return r ? boost::json::serialize(to_json(*r)) : "! " + r.error();
}

// Each width is probed at its boundary; "1E0" is refused as a 32-bit integer because it parses as
// a floating point value, and a double read from "3" is written back as "3E0".
TEST(JsonRecord, IntegerWidths) {
    EXPECT_EQ(read_text<std::uint16_t>("65535"), "65535");
    EXPECT_EQ(read_text<std::uint16_t>("65536"), "! invalid value: integer `65536`, expected an unsigned 16-bit integer");
    EXPECT_EQ(read_text<std::uint16_t>("-1"), "! invalid value: integer `-1`, expected an unsigned 16-bit integer");
    EXPECT_EQ(read_text<std::int32_t>("-2147483648"), "-2147483648");
    EXPECT_EQ(read_text<std::int32_t>("2147483648"), "! invalid value: integer `2147483648`, expected a signed 32-bit integer");
    EXPECT_EQ(read_text<std::int32_t>("1E0"), "! invalid type: floating point `1.0`, expected a signed 32-bit integer");
    EXPECT_EQ(read_text<double>("3"), "3E0");
    EXPECT_EQ(read_text<double>("\"3\""), "! invalid type: string \"3\", expected a number");
    EXPECT_EQ(read_text<std::optional<std::uint16_t>>("null"), "null");
    EXPECT_EQ(read_text<std::string>("\"a\\nb\""), "\"a\\nb\"");
    EXPECT_EQ(read_text<std::string>("[\"a\"]"), "! invalid type: sequence, expected a string");
    EXPECT_EQ(read_text<boost::json::value>("[1,{\"a\":null}]"), "[1,{\"a\":null}]");
    // The refusal comes from the inner element, so an optional vector reports the bad element `0`
    // rather than the outer type.
    EXPECT_EQ(read_text<std::optional<std::vector<bool>>>("[true,0]"), "! invalid type: integer `0`, expected a boolean");
}

}  // namespace
}  // namespace parvel::json
