/*
 * Opens a URL with GIO's default handler, returning nullopt on success, or else the error's
 * message.
 */
#include "platform/gtk/url_opener.hpp"

#include <gio/gio.h>

namespace parvel::host {

PlatformError GioUrlOpener::open(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace parvel::host
