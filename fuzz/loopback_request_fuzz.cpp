// The sign-in listener's handling of what a local client sends: the target of the request line,
// the decoded query, and the page and response built from it.
#include "core/loopback/query_map.hpp"
#include "core/loopback/request.hpp"
#include "core/loopback/result_page.hpp"
#include "core/support/utf8.hpp"
#include "fuzz/fuzz_target.hpp"

#include <algorithm>

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // What one read delivers: at most 16,384 bytes.
    const std::string_view raw = fuzz::as_text(data, std::min<std::size_t>(size, 16384));
    loopback::headers_complete(raw);
    const loopback::RequestTarget target = loopback::request_target(raw);
    fuzz::require(target.path.find('?') == std::string::npos, "the path stops at the first '?'");
    fuzz::require(utf8_lossy(target.path) == target.path, "the path is valid UTF-8");
    const loopback::QueryMap query = loopback::parse_form_query(target.query.value_or(""));
    std::string listed;
    for (const auto& [name, value] : query) {
        fuzz::require(utf8_lossy(name) == name && utf8_lossy(value) == value, "decoded pieces are valid UTF-8");
        listed += name + "=" + value + "&";
    }
    const std::string html = loopback::result_page_html({target.path, listed, query.count("an") > 0});
    fuzz::require(html.find("<script") == std::string::npos, "no markup from the request reaches the page");
    const std::string response = loopback::http_response("200 OK", html);
    fuzz::require(response.size() > html.size() && response.ends_with(html), "the body ends the response");
    return 0;
}
