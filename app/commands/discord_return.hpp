#pragma once
// What a browser return from Discord's consent means: the page the browser is shown, and what
// discord_link does next. Keys and values are compared exactly, case included.
#include "app/cmd_error.hpp"
#include "core/loopback/query_map.hpp"
#include "core/loopback/result_page.hpp"

#include <string>

namespace parvel {

// The page for the browser. It looks at "code" alone: a return with a code looks successful to
// the user even when the command still fails for want of "state".
loopback::ResultPage discord_page(const loopback::QueryMap& query);

// What the server needs to finish the link, exactly as the browser brought it.
struct DiscordGrant {
    std::string code;
    std::string state;
};

// The grant when both "code" and "state" are present (whatever "error" says), else the failure:
// "cancelled" when the user declined ("error" exactly "denied"), "error" otherwise.
boost::system::result<DiscordGrant, CmdError> discord_grant(const loopback::QueryMap& query);

}  // namespace parvel
