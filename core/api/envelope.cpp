#include "core/api/envelope.hpp"

#include "core/texts.hpp"

#include <boost/json/parse.hpp>

namespace parvel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte (no overlongs, no
        // surrogates, nothing above U+10FFFF).
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (in(b, 0xC2, 0xDF)) len = 2;
        else if (b == 0xE0) { len = 3; lo = 0xA0; }
        else if (in(b, 0xE1, 0xEC) || in(b, 0xEE, 0xEF)) len = 3;
        else if (b == 0xED) { len = 3; hi = 0x9F; }
        else if (b == 0xF0) { len = 4; lo = 0x90; }
        else if (in(b, 0xF1, 0xF3)) len = 4;
        else if (b == 0xF4) { len = 4; hi = 0x8F; }
        // A broken sequence becomes one U+FFFD for its longest valid beginning.
        std::size_t j = i + 1;
        if (len != 0 && j < n && in(static_cast<unsigned char>(bytes[j]), lo, hi)) {
            ++j;
            while (j < i + len && j < n && in(static_cast<unsigned char>(bytes[j]), 0x80, 0xBF)) ++j;
        }
        if (len != 0 && j == i + len) out.append(bytes.substr(i, len));
        else out.append(kReplacement);
        i = j;
    }
    return out;
}

ApiResult<boost::json::value> open_envelope(std::uint16_t status, std::string_view body,
                                            std::string_view data_key) {
    boost::json::parse_options options;
    options.max_depth = 127;
    boost::system::error_code ec;
    boost::json::value reply = boost::json::parse(utf8_lossy(body), ec, {}, options);
    if (ec) return ApiError::decode("HTTP " + std::to_string(status));

    const boost::json::object* object = reply.if_object();
    const boost::json::value* ok = object ? object->if_contains("ok") : nullptr;
    if (ok && ok->is_bool() && ok->get_bool()) {
        if (data_key.empty()) return reply;
        const boost::json::value* payload = object->if_contains(data_key);
        return payload ? *payload : boost::json::value();
    }

    const boost::json::value* error = object ? object->if_contains("error") : nullptr;
    std::string message = error && error->is_string() ? std::string(error->get_string())
                                                      : std::string(texts::kApiUnknownError);
    if (status == 401) return ApiError::unauthorized(std::move(message));
    return ApiError::server(std::move(message), status);
}

}  // namespace parvel
