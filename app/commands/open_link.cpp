#include "app/commands/open_link.hpp"

#include "app/browser.hpp"

#include <array>

namespace parvel {

CmdResult<boost::json::value> open_link(UrlOpener& opener, const std::string& url) {
    static constexpr std::array<std::string_view, 2> kAllowed{kDiscordWebHost, kChzzkWebHost};
    if (auto failure = open_in_browser(opener, url, kAllowed)) return *failure;
    return boost::json::value(nullptr);
}

}  // namespace parvel
