#pragma once
// Opening addresses in the user's browser, only on an allow list of hosts.
#include "app/cmd_error.hpp"
#include "app/platform_ports.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parvel {

// The address as it will be opened (its serialisation), when it is https and its host is
// exactly one of `allowed_hosts`; none otherwise.
std::optional<std::string> allowed_https_url(std::string_view url, std::span<const std::string_view> allowed_hosts);

// Opens `url` when allowed_https_url() admits it. Returns the failure, if any: "열 수 없는 주소예요."
// or "브라우저를 열지 못했어요: " with the opener's text when the browser cannot be started.
std::optional<CmdError> open_in_browser(UrlOpener& opener, std::string_view url, std::span<const std::string_view> allowed_hosts);

}  // namespace parvel
