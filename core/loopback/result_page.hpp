#pragma once
// The small page the browser is shown at the end of a return.
#include <string>
#include <string_view>

namespace parvel::loopback {

struct ResultPage {
    std::string title;    // plain text
    std::string message;  // plain text
    bool ok = false;      // green heading when true, red when false
};

// "&", "<", ">" and the double quote replaced by their entities ("&" first); the apostrophe stays.
std::string html_escape(std::string_view text);

// The whole HTML document (one line) for the page.
std::string result_page_html(const ResultPage& page);

}  // namespace parvel::loopback
