#pragma once
// Writing JSON values as text, beyond the compact form of boost::json::serialize.
#include <boost/json/value.hpp>

#include <string>

namespace parvel::json {

// Compact, every object's members in ascending byte order of their keys (request bodies).
std::string serialize_sorted(const boost::json::value& v);

// Each member and element on its own line, indented by two spaces per level, name and value
// separated by ": ", no newline after the last line (the settings file).
std::string serialize_pretty(const boost::json::value& v);

}  // namespace parvel::json
