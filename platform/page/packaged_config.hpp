#pragma once
// The configuration packaged with the program: identity, the one window, the page's security
// policy. Fixed at build time; another value means another build.
#include <string_view>

namespace parvel::page {

inline constexpr std::string_view kDisplayName = "Parvel";
inline constexpr std::string_view kIdentifier = "kr.dodid.parvel";
// The version and the update settings are build settings: core/build_settings.hpp.

struct WindowSettings {
    std::string_view label;
    std::string_view url;  // path of the packaged document it shows
    std::string_view title;
    int width, height;
    int min_width, min_height;
    bool center, resizable, decorations, focus;
};

inline constexpr WindowSettings kMainWindow{
    .label = "main",
    .url = "index.html",
    .title = kDisplayName,
    .width = 1180,
    .height = 780,
    .min_width = 860,
    .min_height = 580,
    .center = true,
    .resizable = true,
    .decorations = true,
    .focus = true,
};

// Sent with every document; the packaged script's hash is added to script-src when serving.
inline constexpr std::string_view kSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: https:; connect-src ipc: http://ipc.localhost; font-src 'self' data:";
static_assert(kSecurityPolicy.size() == 162);

// The origin the page is served from: our own URI scheme, never a file or a network port.
inline constexpr std::string_view kPageScheme = "parvel";
inline constexpr std::string_view kPageHost = "localhost";

}  // namespace parvel::page
