/*
 * Splits a form-encoded query into name/value pairs. Each side is decoded only after splitting, so
 * an escaped & or = never splits a piece.
 */
#include "core/loopback/query_map.hpp"

#include "core/support/utf8.hpp"

namespace parvel::loopback {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string form_decode(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // Escapes are decoded to raw bytes first, so a multi-byte sequence spread over several escapes
    // is read as UTF-8 only once it is whole.
    return utf8_lossy(bytes);
}

}  // namespace

QueryMap parse_form_query(std::string_view query) {
    QueryMap map;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        std::string name = form_decode(piece.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string{} : form_decode(piece.substr(eq + 1));
        // insert_or_assign keeps the last value for a repeated name; a piece without "=" maps its
        // name to an empty value.
        map.insert_or_assign(std::move(name), std::move(value));
    }
    return map;
}

}  // namespace parvel::loopback
