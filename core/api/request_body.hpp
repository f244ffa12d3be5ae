#pragma once
#include <boost/json/value.hpp>

#include <string>

namespace parvel {

// A request body: compact JSON with the members of every object in ascending byte order of
// their keys, so the same value always goes out as the same bytes.
std::string request_body_text(const boost::json::value& body);

}  // namespace parvel
