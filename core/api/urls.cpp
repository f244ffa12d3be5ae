/*
 * Builds the query strings of the server's browser addresses. Every caller-given piece passes
 * through form_urlencode, while the base URL and the fixed parameter names are appended unchanged.
 */
#include "core/api/urls.hpp"

namespace parvel::api {

namespace {

bool kept_as_is(unsigned char c) {
    // '~' is not in this set, so it comes out as %7E.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string form_urlencode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (kept_as_is(c)) {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            // The high nibble comes first, then the low one: byte 0xC3 gives "%C3" and a slash
            // (0x2F) gives "%2F".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string play_url(std::string_view base_url, std::string_view server_key, std::string_view channel_id,
                     std::string_view quality, bool sound) {
    std::string url(base_url);
    url += "/play?k=";
    url += form_urlencode(server_key);
    url += "&ch=";
    url += form_urlencode(channel_id);
    url += "&q=";
    url += form_urlencode(quality);
    // When sound is off the parameter is left out entirely rather than sent as 0.
    if (sound) url += "&sound=1";
    return url;
}

std::string login_url(std::string_view base_url, std::uint16_t port, std::string_view token) {
    std::string url(base_url);
    url += "/auth/login?app=";
    // The port is written as plain decimal digits, for example 8080 as "8080", so it needs no
    // encoding.
    url += std::to_string(port);
    url += "&an=";
    url += form_urlencode(token);
    return url;
}

}  // namespace parvel::api
