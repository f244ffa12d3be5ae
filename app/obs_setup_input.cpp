/*
 * Reads the page's OBS setup argument and checks a typed remote OBS address. The reader takes
 * either an object, visiting its four keys in byte order and refusing any key the sender repeated,
 * or a four-element array in declaration order; both fill fields through read_field.
 * validate_remote_obs trims the text and takes the host and port from a URL, from a split at a
 * single colon, or from the plain text. It then checks the host's characters and length and picks
 * the port from the text, else the field, else the default.
 */
#include "app/obs_setup_input.hpp"

#include "core/support/unicode.hpp"
#include "core/support/web_url.hpp"
#include "core/texts.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace parvel {
namespace {

// Named in the errors for an array of the wrong length and for a value that is neither an object
// nor an array.
constexpr std::string_view kRecordName = "struct ObsSetupInput";
// Used only when neither the host text nor the port field gives a port.
constexpr std::uint16_t kDefaultPort = 4455;

// Decodes into a temporary first, so a failed decode leaves the field unchanged and passes only
// the error up.
template <class T>
json::Result<void> read_into(T& field, const boost::json::value& v) {
    auto r = json::from_json<T>(v);
    if (!r) return json::fail(std::move(r.error()));
    field = std::move(*r);
    return {};
}

// Field `index` in declaration order: mode, host, port, password.
json::Result<void> read_field(ObsSetupInput& out, std::size_t index, const boost::json::value& v) {
    // Indices come only from the range of kKeys, so the default case is always the password.
    switch (index) {
        case 0: return read_into(out.mode, v);
        case 1: return read_into(out.host, v);
        case 2: return read_into(out.port, v);
        default: return read_into(out.password, v);
    }
}

// Indexed like read_field: kKeys[i] is the JSON name of field i.
constexpr std::array<std::string_view, 4> kKeys{"mode", "host", "port", "password"};
// The keys in ascending byte order, as every record reader visits them.
constexpr std::array<std::size_t, 4> kVisitOrder{1, 0, 3, 2};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits only (at least one), at most 65535.
std::optional<std::uint16_t> decimal_port(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        // Checked after every digit, so the value stays below 655360 and cannot overflow; "065535"
        // passes with its leading zero, while "65536" fails on its last digit.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// A port with no value means the text named none, so the caller falls back to the port field or
// the default.
struct HostAndPort {
    std::string host;
    std::optional<std::uint16_t> port;
};

// An address written as a URL: its host and explicit port (a scheme's default port counts as
// none). Schemes the browsers know go through the shared web address reader; any other scheme
// has an opaque host, kept as written, and no default port.
std::optional<HostAndPort> url_host_and_port(std::string_view raw) {
    // As a browser reads it: C0 controls and spaces at the ends dropped, tabs and newlines anywhere.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    // Removing these from inside as well means "h\nost" is read as "host".
    std::string cleaned;
    std::copy_if(raw.begin(), raw.end(), std::back_inserter(cleaned),
                 [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
    const std::string_view text = cleaned;

    std::size_t colon = 0;
    if (text.empty() || !is_ascii_alpha(text.front())) return std::nullopt;
    while (colon < text.size() && (is_ascii_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' ||
                                   text[colon] == '-' || text[colon] == '.'))
        ++colon;
    if (colon == text.size() || text[colon] != ':') return std::nullopt;
    // Only ASCII letters are lowered, so "WSS" matches "wss".
    std::string scheme(text.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });

    constexpr std::array<std::string_view, 5> kSpecial{"http", "https", "ws", "wss", "ftp"};
    if (std::find(kSpecial.begin(), kSpecial.end(), scheme) != kSpecial.end()) {
        auto url = parse_web_url(text);
        if (!url || url->host.empty()) return std::nullopt;
        return HostAndPort{std::move(url->host), url->port};
    }

    std::string_view rest = text.substr(colon + 1);
    if (scheme == "file") {
        // A file URL has no user and no port, and "localhost" stands for no host at all.
        if (rest.substr(0, 2) != "//") return std::nullopt;
        rest.remove_prefix(2);
        const std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
        if (authority.find_first_of(":@") != std::string_view::npos) return std::nullopt;
        // The authority is read by the same web address reader as an http host, with "/" added as
        // its path.
        auto url = parse_web_url("http://" + std::string(authority) + "/");
        if (!url || url->host.empty() || url->host == "localhost") return std::nullopt;
        return HostAndPort{std::move(url->host), std::nullopt};
    }

    // scheme "://" authority, ended by "/", "?" or "#"; without the two slashes there is no host.
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    HostAndPort out;
    const std::size_t port_at = authority.find(':');
    out.host = std::string(authority.substr(0, port_at));
    if (port_at != std::string_view::npos) {
        const std::string_view port = authority.substr(port_at + 1);
        if (!port.empty()) {
            out.port = decimal_port(port);
            if (!out.port) return std::nullopt;
        }
    }
    return out;
}

// After a single ":": an optional "+", then digits, at most 65535.
std::optional<std::uint16_t> port_text(std::string_view text) {
    // Only one leading "+" is skipped: "+4455" gives 4455, while "" and "+" both fail.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return decimal_port(text);
}

bool is_host_char(char c) { return is_ascii_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_'; }

CmdError bad_address() { return {CmdError::Code::ObsSetup, texts::kObsSetupBadAddress}; }

}  // namespace

json::Result<ObsSetupInput> read_obs_setup_input(const boost::json::value& v, std::span<const std::string> repeated) {
    ObsSetupInput out;
    if (const auto* o = v.if_object()) {
        for (std::size_t i : kVisitOrder) {
            const auto* field = o->if_contains(kKeys[i]);
            // An absent key leaves its field at the default, with no value for the optional
            // fields.
            if (!field) continue;
            // A key is refused only when it is present and also named in `repeated`; a repeated
            // unknown key passes.
            if (std::find(repeated.begin(), repeated.end(), kKeys[i]) != repeated.end())
                return json::fail("duplicate field `" + std::string(kKeys[i]) + "`");
            // The first failing key in visit order decides the error.
            if (auto r = read_field(out, i, *field); !r) return json::fail(std::move(r.error()));
        }
        // "mode" is the only required key; because it is checked after the loop, an error in
        // another field is reported before a missing mode.
        if (!o->contains("mode")) return json::fail(json::detail::missing_field("mode"));
        return out;
    }
    if (const auto* a = v.if_array()) {
        // This form has no defaults and does not consult `repeated`: ["dodid"] fails on its
        // length, and every element goes through read_field.
        if (a->size() != kKeys.size())
            return json::fail(json::detail::invalid_length(a->size(), json::detail::with_elements(kRecordName, 4)));
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            if (auto r = read_field(out, i, (*a)[i]); !r) return json::fail(std::move(r.error()));
        }
        return out;
    }
    return json::fail(json::detail::invalid_type(v, kRecordName));
}

CmdResult<RemoteObsAddress> validate_remote_obs(std::string_view host_text, std::optional<std::uint16_t> port) {
    const std::string_view text = trim_unicode_space(host_text);
    std::string host;
    std::optional<std::uint16_t> text_port;
    // Any "://" makes the text a URL, wherever it sits.
    if (text.find("://") != std::string_view::npos) {
        auto url = url_host_and_port(text);
        if (!url) return bad_address();
        host = std::move(url->host);
        text_port = url->port;
    } else if (const std::size_t colon = text.find(':');
               colon != std::string_view::npos && colon == text.rfind(':')) {
        host = std::string(text.substr(0, colon));
        text_port = port_text(text.substr(colon + 1));
        // "h:" and "h:x" both fail here as bad addresses.
        if (!text_port) return bad_address();
    } else {
        // No colon, or several: the whole text is the host, and any colons then fail the character
        // check below.
        host = std::string(text);
    }

    // Checked after every branch, so a URL's host meets the same rule; the 253 limit counts bytes.
    if (host.empty() || host.size() > 253 || !std::all_of(host.begin(), host.end(), is_host_char))
        return bad_address();
    // "obs.local:4456" with a field of 4455 gives 4456, and "obs.local" with no field gives 4455.
    const std::uint16_t chosen = text_port ? *text_port : port ? *port : kDefaultPort;
    // A 0 can come only from the text or the field, so "h:0" gets the bad-port error rather than
    // the bad-address one.
    if (chosen == 0) return CmdError(CmdError::Code::ObsSetup, texts::kObsSetupBadPort);
    return RemoteObsAddress{std::move(host), chosen};
}

}  // namespace parvel
