#pragma once
// What a browser return from the sign-in page means: the page the browser is shown, and the
// failure login answers when the return carries no key. Entries are looked at in the order
// "k", "denied", "error": a key wins over everything else.
#include "app/cmd_error.hpp"
#include "core/loopback/query_map.hpp"
#include "core/loopback/result_page.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace parvel {

// The page for the browser; decided as soon as the return arrives, before the key is tried.
loopback::ResultPage login_page(const loopback::QueryMap& query);

// The message of a return that names a channel not on the allow list.
std::string denied_message(std::string_view channel);

// The key the return carries (used as it arrives, even when empty), or why there is none.
boost::system::result<std::string, CmdError> returned_key(const loopback::QueryMap& query);

}  // namespace parvel
