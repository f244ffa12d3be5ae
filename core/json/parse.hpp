#pragma once
// Parsing JSON text: one value with only white space around it, at most 127 levels deep, with
// finite numbers only.
#include "core/json/result.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::json {

inline constexpr std::size_t kMaxDepth = 127;

// The failure of a text holding a number that no double can hold (1e400, -1e400, 0e400).
inline constexpr std::string_view kNumberOutOfRange = "number out of range";

// Whether every number in the value is finite. Boost.JSON 1.81 reads a number beyond the range of a
// double (1e400) as infinity and 0e400 as NaN, and values built in memory can hold either; neither
// is a JSON value, and Boost's writer would send them on as Infinity or NaN.
bool all_finite(const boost::json::value& v);

// A parsed object keeps the last value of a repeated key. Every number in the value is finite.
Result<boost::json::value> parse(std::string_view text);

// A key given more than once in one object. The object is named by its JSON Pointer
// ("" for the top value, "/obs", "/0").
struct RepeatedKey {
    std::string object;
    std::string key;
    friend bool operator==(const RepeatedKey&, const RepeatedKey&) = default;
};

struct ParsedText {
    boost::json::value value;
    std::vector<RepeatedKey> repeated;  // in the order of the text, each repeat once

    bool repeats(std::string_view object, std::string_view key) const;
};

// For readers that refuse a repeated key: the value, and every key that occurred twice.
Result<ParsedText> parse_noting_repeats(std::string_view text);

// The JSON Pointer of a member or element below `parent` ("/obs" from "" and "obs").
std::string pointer_child(std::string_view parent, std::string_view key);

}  // namespace parvel::json
