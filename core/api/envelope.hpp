#pragma once
// The reply envelope of every "/api/" reply: {"ok": true, <data key>: payload} or
// {"ok": false, "error": text}.
#include "core/api/api_error.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace parvel::api {

// The payload of a reply: the member named data_key (null when missing) of a successful reply,
// or the whole reply object for the empty data key. A body that is not JSON is a Decode failure
// whatever the status (invalid UTF-8 is replaced, not refused); a reply that is not a success is Unauthorized on 401, Server otherwise.
ApiResult<boost::json::value> open_envelope(std::uint16_t status, std::string_view body,
                                            std::string_view data_key);

}  // namespace parvel::api
