/*
 * Parses an absolute URL of the five schemes in kSpecial into a WebUrl, and href serialises it
 * back. parse_web_url cuts the cleaned text, in order, into scheme, authority (userinfo, host,
 * port), path, query and fragment. Each part is encoded with its own character set through
 * append_encoded. The host goes through parse_host, which percent-decodes, refuses forbidden or
 * non-ASCII bytes and rewrites numeric hosts as dotted IPv4. Any failure yields nullopt.
 */
#include "core/support/web_url.hpp"

#include <array>
#include <vector>

namespace parvel {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int hex_value(char c) { return is_digit(c) ? c - '0' : lower(c) - 'a' + 10; }

// Holds a scheme and its default port. A scheme missing from this table makes parse_web_url refuse
// the URL, and an explicit port equal to the default is dropped.
struct Special {
    std::string_view scheme;
    std::uint16_t port;
};
constexpr std::array<Special, 5> kSpecial{{{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

enum class Set { Fragment, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, Set set) {
    // Controls, DEL and every byte above 0x7E are encoded in all sets; each set then adds its own
    // printable characters.
    if (c < 0x20 || c > 0x7E) return true;
    const auto any = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
    switch (set) {
        case Set::Fragment: return any(" \"<>`");
        case Set::SpecialQuery: return any(" \"#<>'");
        case Set::Path: return any(" \"#<>?^`{}");
        case Set::Userinfo: return any(" \"#<>?^`{}/:;=@[\\]|");
    }
    return true;
}

// Bytes are encoded one by one, so a non-ASCII character becomes one %XX per UTF-8 byte. An
// existing %XX is left as is, since '%' is in no set.
void append_encoded(std::string& out, std::string_view in, Set set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (in_set(c, set)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
}

std::string percent_decode(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded. A lone or malformed '%' is copied, and
        // parse_host then refuses it as a forbidden byte.
        if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// One part of an IPv4 address: decimal, 0x-hex or 0-octal.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    // A leading 0x means hex, and any other leading 0 with more digits means octal, so "010" is 8
    // while "0" alone stays decimal. "0x" with nothing after it reads as 0.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : s) {
        const int d = radix == 16 ? (is_hex(c) ? hex_value(c) : -1) : (is_digit(c) ? c - '0' : -1);
        if (d < 0 || d >= radix) return std::nullopt;
        v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
        // Clamping just above 32 bits stops the value from wrapping while still failing every
        // range check in parse_ipv4.
        if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // too large either way; stop growing
    }
    return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (std::size_t dot; (dot = s.find('.', at)) != std::string_view::npos; at = dot + 1) parts.push_back(s.substr(at, dot - at));
    parts.push_back(s.substr(at));
    return parts;
}

// Decides whether the host is taken as IPv4: its last non-empty dot part is all decimal digits, or
// 0x followed by hex digits, with one trailing dot ignored. So "example.123" goes to parse_ipv4
// and fails there instead of being read as a domain.
bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
        return last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    return false;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    // Only one trailing empty part, from a trailing dot, is dropped; any other empty part fails in
    // ipv4_number.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        auto n = ipv4_number(p);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::optional<std::string> parse_host(std::string_view input) {
    if (input.empty() || input.front() == '[') return std::nullopt;  // IPv6: never on an allow list
    std::string host = percent_decode(input);
    if (host.empty()) return std::nullopt;
    for (char& c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) return std::nullopt;  // would need IDNA: refused
        // Forbidden bytes and whitespace make the host fail rather than being encoded, so they
        // cannot reach the serialised host.
        if (u <= 0x20 || u == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos)
            return std::nullopt;
        c = lower(c);
    }
    // A numeric-looking host that is not a valid IPv4 address fails outright; it does not fall
    // back to being a domain.
    if (ends_in_number(host)) return parse_ipv4(host);
    return host;
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
    std::string l(s);
    for (char& c : l) c = lower(c);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view text) {
    // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string input;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') input += c;
    std::string_view rest = input;

    WebUrl url;
    // The scheme must start with a letter and run to the first ':'. Text with no such colon, such
    // as a bare host, is refused rather than read as relative.
    if (rest.empty() || !is_alpha(rest.front())) return std::nullopt;
    std::size_t colon = 0;
    while (colon < rest.size() && (is_alpha(rest[colon]) || is_digit(rest[colon]) || rest[colon] == '+' ||
                                   rest[colon] == '-' || rest[colon] == '.'))
        ++colon;
    if (colon == rest.size() || rest[colon] != ':') return std::nullopt;
    for (char c : rest.substr(0, colon)) url.scheme += lower(c);
    const Special* special = nullptr;
    for (const auto& s : kSpecial)
        if (s.scheme == url.scheme) special = &s;
    if (!special) return std::nullopt;
    rest.remove_prefix(colon + 1);

    // Any run of slashes and backslashes leads to the authority ("https:host" is "https://host").
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);

    // The authority ends at the first slash, backslash, '?' or '#', so an '@' in the path or query
    // never counts as userinfo.
    const std::size_t auth_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, auth_end);
    rest = auth_end == std::string_view::npos ? std::string_view{} : rest.substr(auth_end);

    // The last '@' splits userinfo from host, so "a@b@host" has userinfo "a@b", with its inner '@'
    // encoded. The first ':' of the userinfo separates username from password.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        const std::size_t sep = userinfo.find(':');
        append_encoded(url.username, userinfo.substr(0, sep), Set::Userinfo);
        if (sep != std::string_view::npos) append_encoded(url.password, userinfo.substr(sep + 1), Set::Userinfo);
        authority.remove_prefix(at + 1);
        if (authority.empty()) return std::nullopt;
    }

    std::string_view host_text = authority;
    if (const std::size_t pc = authority.find(':'); pc != std::string_view::npos) {
        host_text = authority.substr(0, pc);
        const std::string_view port = authority.substr(pc + 1);
        if (!port.empty()) {
            if (port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
            unsigned long value = 0;
            for (char c : port) {
                value = value * 10 + static_cast<unsigned>(c - '0');
                // The value is checked after every digit, so long inputs cannot overflow. Leading
                // zeros are allowed: "080" is 80, which an http URL then drops as its default.
                if (value > 65535) return std::nullopt;
            }
            if (value != special->port) url.port = static_cast<std::uint16_t>(value);
        }
    }
    auto host = parse_host(host_text);
    if (!host) return std::nullopt;
    url.host = std::move(*host);

    // Path: segments split on "/" or "\", dot segments resolved.
    const std::size_t path_end = rest.find_first_of("?#");
    std::string_view path = rest.substr(0, path_end);
    rest = path_end == std::string_view::npos ? std::string_view{} : rest.substr(path_end);
    if (!path.empty()) path.remove_prefix(1);  // the leading separator
    std::vector<std::string> segments;
    while (true) {
        const std::size_t sep = path.find_first_of("/\\");
        const std::string_view seg = path.substr(0, sep);
        const bool last = sep == std::string_view::npos;
        // A ".." removes the previous segment but never goes above the root. A dot segment at the
        // end leaves an empty segment so the path keeps its trailing slash: "/a/b/.." becomes
        // "/a/", and "/a/./c" becomes "/a/c".
        if (is_double_dot(seg)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (is_single_dot(seg)) {
            if (last) segments.emplace_back();
        } else {
            // Other segments are kept even when empty, so "/a//b" stays "/a//b".
            std::string encoded;
            append_encoded(encoded, seg, Set::Path);
            segments.push_back(std::move(encoded));
        }
        if (last) break;
        path.remove_prefix(sep + 1);
    }
    for (const auto& s : segments) url.path += "/" + s;
    if (url.path.empty()) url.path = "/";

    if (!rest.empty() && rest.front() == '?') {
        const std::size_t hash = rest.find('#');
        url.query.emplace();
        // hash is an index into rest, so hash - 1 is the query's length after the '?'. An empty
        // query is still present and gives a bare "?" in href.
        append_encoded(*url.query, rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1),
                       Set::SpecialQuery);
        rest = hash == std::string_view::npos ? std::string_view{} : rest.substr(hash);
    }
    if (!rest.empty() && rest.front() == '#') {
        url.fragment.emplace();
        append_encoded(*url.fragment, rest.substr(1), Set::Fragment);
    }
    return url;
}

// Concatenates the stored parts as they are, with no further encoding, so it relies on them having
// parse_web_url's form. The '@' is written only when a username or password is present.
std::string WebUrl::href() const {
    std::string out = scheme + "://";
    if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) out += ":" + password;
        out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace parvel
