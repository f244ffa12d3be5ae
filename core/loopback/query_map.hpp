#pragma once
// The decoded query of a browser return.
#include <string>
#include <string_view>
#include <unordered_map>

namespace parvel::loopback {

// Name -> value; a name given twice keeps its last value.
using QueryMap = std::unordered_map<std::string, std::string>;

// Parses an application/x-www-form-urlencoded query the way browsers do: pieces split at "&",
// empty pieces skipped, name and value split at the first "=", "+" read as a space, percent escapes
// decoded (a "%" without two hex digits stays as it is), bytes read as UTF-8 with U+FFFD for
// anything invalid.
QueryMap parse_form_query(std::string_view query);

}  // namespace parvel::loopback
