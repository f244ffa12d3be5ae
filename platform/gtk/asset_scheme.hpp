#pragma once
// Serves the packaged page over our own URI scheme, from the table compiled into the program.
#include "platform/page/page_assets.hpp"

#include <webkit2/webkit2.h>

namespace parvel::host {

// Registers the scheme on `context`; `assets` must outlive it.
void register_asset_scheme(WebKitWebContext* context, const page::PageAssets& assets);

// "parvel://localhost/<path>"
std::string page_url(std::string_view path);

// Whether `uri` is a page of the packaged origin.
bool is_packaged_origin(const char* uri);

}  // namespace parvel::host
