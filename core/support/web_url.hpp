#pragma once
// Reads an absolute web address the way browsers do (the WHATWG URL rules for http, https, ws,
// wss and ftp): scheme and domain lower-cased, backslashes taken as slashes, tabs and newlines
// dropped, default ports removed, hosts percent-decoded, "." and ".." segments resolved. Where a
// browser would apply IDNA, a host with non-ASCII characters is refused instead, and IPv6 hosts
// are refused. Used wherever a host is checked against an allow list: the checked address is
// handed on as its serialisation, so nobody downstream reads the text differently.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parvel {

struct WebUrl {
    std::string scheme;    // lower-case, e.g. "https"
    std::string username;  // percent-encoded
    std::string password;  // percent-encoded
    std::string host;      // lower-case ASCII domain, or dotted IPv4
    std::optional<std::uint16_t> port;  // none for the scheme's default port
    std::string path;      // starts with "/"
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string href() const;  // the serialisation
};

std::optional<WebUrl> parse_web_url(std::string_view text);

}  // namespace parvel
