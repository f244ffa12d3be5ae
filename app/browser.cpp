#include "app/browser.hpp"

#include "core/support/web_url.hpp"
#include "core/texts.hpp"

#include <algorithm>

namespace parvel {

std::optional<std::string> allowed_https_url(std::string_view url, std::span<const std::string_view> allowed_hosts) {
    const auto parsed = parse_web_url(url);
    if (!parsed || parsed->scheme != "https") return std::nullopt;
    if (std::find(allowed_hosts.begin(), allowed_hosts.end(), parsed->host) == allowed_hosts.end()) return std::nullopt;
    return parsed->href();
}

std::optional<CmdError> open_in_browser(UrlOpener& opener, std::string_view url, std::span<const std::string_view> allowed_hosts) {
    // Hand on the checked serialisation, never the caller's text, so the browser reads the
    // same host we checked.
    const auto checked = allowed_https_url(url, allowed_hosts);
    if (!checked) return error(texts::kAddressNotAllowed);
    if (auto failure = opener.open(*checked)) return error(texts::kBrowserFailedPrefix + *failure);
    return std::nullopt;
}

}  // namespace parvel
