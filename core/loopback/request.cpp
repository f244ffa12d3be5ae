/*
 * Reads the path and optional query from the first line of a raw HTTP request, tells when the
 * header block has ended, and builds the response text with fixed headers. request_target first
 * makes the bytes valid UTF-8, because the word splitter steps through the text one code point at
 * a time with utf8_next.
 */
#include "core/loopback/request.hpp"

#include "core/support/utf8.hpp"

#include <vector>

namespace parvel::loopback {

namespace {

bool is_white_space(char32_t c) {
    // ASCII tab through carriage return, space, and Unicode's other space characters all separate
    // words on the request line.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The words of valid UTF-8 text, as views into it.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t here = pos;
        // utf8_next moves pos past one code point, so here still marks that code point's first
        // byte for substr.
        const bool space = is_white_space(utf8_next(text, pos));
        if (space && start != std::string_view::npos) {
            out.push_back(text.substr(start, here - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = here;
        }
    }
    // A word that runs to the end has no space after it, so it is added here.
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

}  // namespace

RequestTarget request_target(std::string_view raw) {
    const std::string text = utf8_lossy(raw);
    std::string_view line = text;
    // Only the text before the first LF counts, with a trailing CR removed; with no LF, the whole
    // text is the line.
    if (const std::size_t lf = line.find('\n'); lf != std::string_view::npos) {
        line = line.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    const std::vector<std::string_view> w = words(line);
    // A missing or one-word request line is treated as a request for "/" with no query.
    const std::string_view target = w.size() >= 2 ? w[1] : std::string_view{"/"};
    const std::size_t q = target.find('?');
    // Only the first "?" splits the target. "/cb?" gives an empty query string, not nullopt.
    if (q == std::string_view::npos) return {std::string(target), std::nullopt};
    return {std::string(target.substr(0, q)), std::string(target.substr(q + 1))};
}

// A bare "\n\n" also counts, so a client that ends lines with LF alone still finishes.
bool headers_complete(std::string_view received) {
    return received.find("\r\n\r\n") != std::string_view::npos ||
           received.find("\n\n") != std::string_view::npos;
}

std::string http_response(std::string_view status, std::string_view body) {
    std::string out;
    out.reserve(200 + body.size());
    out += "HTTP/1.1 ";
    out += status;
    out += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
    // Content-Length counts the body's bytes, not its characters.
    out += std::to_string(body.size());
    out += "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

}  // namespace parvel::loopback
