#pragma once
// The little HTTP the listener speaks: where a returning request points, and the answers it gets.
#include <optional>
#include <string>
#include <string_view>

namespace parvel::loopback {

struct RequestTarget {
    std::string path;
    std::optional<std::string> query;  // what follows the first "?", when there is one
};

// Reads the target of a raw request: the second word of its first line, words separated by any
// Unicode white space; "/" when there is none. Method, version and headers are not looked at, so
// a browser's odd but harmless variations still count.
RequestTarget request_target(std::string_view raw);

// Whether the bytes received so far hold the empty line that ends a request's headers.
bool headers_complete(std::string_view received);

// One whole response: status line, the fixed headers in their order, an empty line, the body.
std::string http_response(std::string_view status, std::string_view body);

}  // namespace parvel::loopback
