#pragma once
// The browser addresses of the Parvel server that the program hands out without calling it.
#include <cstdint>
#include <string>
#include <string_view>

namespace parvel::api {

// application/x-www-form-urlencoded bytes: letters, digits, "*", "-", ".", "_" as they are,
// space as "+", every other byte (UTF-8 bytes of non-ASCII text included) as "%XX" in upper case.
std::string form_urlencode(std::string_view text);

// What an OBS browser source loads to show one channel: base "/play?k=" key "&ch=" channel
// "&q=" quality, then "&sound=1" only when sound is on. The base URL is taken as it is.
std::string play_url(std::string_view base_url, std::string_view server_key, std::string_view channel_id,
                     std::string_view quality, bool sound);

// The browser sign-in page, coming back to the loopback listener at `port` with `token`.
std::string login_url(std::string_view base_url, std::uint16_t port, std::string_view token);

}  // namespace parvel::api
