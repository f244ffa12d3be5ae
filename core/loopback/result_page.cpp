/*
 * Builds the single-line HTML page the browser shows after a return. The heading colour follows
 * the page's outcome, the title and message are escaped, and the shared footer text is inserted as
 * is.
 */
#include "core/loopback/result_page.hpp"

#include "core/texts.hpp"

namespace parvel::loopback {

std::string html_escape(std::string_view text) {
    std::string out;
    // Sized for the case where nothing needs escaping. Each replaced character grows the output,
    // so "a<b" (three bytes) becomes "a&lt;b" (six bytes).
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string result_page_html(const ResultPage& page) {
    std::string html =
        "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Parvel</title><style>"
        "body{margin:0;background:#17181c;color:#e8e9ed;font:16px/1.6 system-ui,'Malgun Gothic',sans-serif}"
        "main{max-width:520px;margin:80px auto;padding:0 20px}h1{color:";
    html += page.ok ? "#7ee2a8" : "#ff8a8e";
    html += ";font-size:1.4rem}</style></head><body><main><h1>";
    html += html_escape(page.title);
    html += "</h1><p>";
    html += html_escape(page.message);
    html += "</p><p style=\"color:#9a9eab\">";
    html += texts::kLoopbackPageFooter;
    html += "</p></main></body></html>";
    return html;
}

}  // namespace parvel::loopback
