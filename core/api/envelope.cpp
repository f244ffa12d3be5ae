/*
 * Parses a reply body as JSON and tells success from failure by its "ok" member. It gives either
 * the payload or an ApiError built from "error" and the HTTP status.
 */
#include "core/api/envelope.hpp"

#include "core/json/parse.hpp"
#include "core/support/utf8.hpp"
#include "core/texts.hpp"

namespace parvel::api {

ApiResult<boost::json::value> open_envelope(std::uint16_t status, std::string_view body,
                                            std::string_view data_key) {
    auto parsed = json::parse(utf8_lossy(body));
    if (!parsed) return ApiError::decode("HTTP " + std::to_string(status));
    boost::json::value reply = std::move(*parsed);

    const boost::json::object* object = reply.if_object();
    const boost::json::value* ok = object ? object->if_contains("ok") : nullptr;
    // Only a boolean true counts. "ok": 1, "ok": "true", a missing "ok" and a body that is not an
    // object all take the failure branch.
    if (ok && ok->is_bool() && ok->get_bool()) {
        if (data_key.empty()) return reply;
        const boost::json::value* payload = object->if_contains(data_key);
        return payload ? *payload : boost::json::value();
    }

    const boost::json::value* error = object ? object->if_contains("error") : nullptr;
    std::string message = error && error->is_string() ? std::string(error->get_string())
                                                      : std::string(texts::kApiUnknownError);
    // A 200 reply with "ok": false becomes a Server failure with status 200.
    if (status == 401) return ApiError::unauthorized(std::move(message));
    return ApiError::server(std::move(message), status);
}

}  // namespace parvel::api
