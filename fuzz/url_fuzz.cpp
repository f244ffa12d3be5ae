// The readers of web addresses: the browser-style URL reader behind every host check, the channel
// read from an OBS source's address, and form-urlencoding as the browser return decodes it.
#include "core/api/urls.hpp"
#include "core/loopback/query_map.hpp"
#include "core/obs/play_sources.hpp"
#include "core/support/utf8.hpp"
#include "core/support/web_url.hpp"
#include "fuzz/fuzz_target.hpp"

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    if (const auto url = parse_web_url(text)) {
        const std::string href = url->href();
        const auto again = parse_web_url(href);
        fuzz::require(again.has_value(), "a serialised URL reads again");
        fuzz::require(again->href() == href, "a serialised URL reads as itself");
        fuzz::require(again->host == url->host, "a serialised URL keeps its host");
    }

    // Any address OBS may hold: reading its channel must never fail, whatever the text.
    (void)obs::channel_from_source_url(text);

    const std::string encoded = api::form_urlencode(text);
    fuzz::require(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-._+%") ==
                      std::string::npos,
                  "form-urlencoding leaves only safe characters");
    const loopback::QueryMap decoded = loopback::parse_form_query("v=" + encoded);
    fuzz::require(decoded.size() == 1 && decoded.at("v") == utf8_lossy(text), "form-urlencoding decodes back");
    return 0;
}
