/*
 * Opens a URL from the page in the user's browser through open_in_browser, allowing only the
 * Discord and CHZZK web hosts from the build settings.
 */
#include "app/commands/open_link.hpp"

#include "app/browser.hpp"
#include "app/command_table.hpp"
#include "core/build_settings.hpp"

#include <array>

namespace parvel {

namespace {

struct OpenLinkArgs {
    std::string url;
    PARVEL_JSON_RECORD(OpenLinkArgs, (url))
};

}  // namespace

CommandReply open_link(UrlOpener& opener, const std::string& url) {
    // Static, so the list is built once on first call.
    static const std::array<std::string_view, 2> kAllowed{build::kDiscordWebHost, build::kChzzkWebHost};
    // A failure from open_in_browser becomes the reply as it is.
    if (auto failure = open_in_browser(opener, url, kAllowed)) return *failure;
    return boost::json::value(nullptr);
}

void register_open_link_command(CommandRegistry& registry) {
    registry.add_window<OpenLinkArgs>("open_link", [](CommandContext& ctx, const OpenLinkArgs& args) {
        return open_link(ctx.ports.opener, args.url);
    });
}

}  // namespace parvel
