#pragma once
// Writing JSON values as text. Every writer here writes a non-finite number as null, as a
// browser's JSON.stringify does: Boost.JSON 1.81 would write Infinity or NaN, which is not JSON.
#include <boost/json/value.hpp>

#include <string>

namespace parvel::json {

// Compact, members in the value's own order (answers to the page).
std::string serialize(const boost::json::value& v);

// Compact, every object's members in ascending byte order of their keys (request bodies).
std::string serialize_sorted(const boost::json::value& v);

// Each member and element on its own line, indented by two spaces per level, name and value
// separated by ": ", no newline after the last line (the settings file).
std::string serialize_pretty(const boost::json::value& v);

}  // namespace parvel::json
