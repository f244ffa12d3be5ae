#pragma once
// Lenient UTF-8 decoding: bytes from outside become valid UTF-8 text, every invalid sequence
// replaced by U+FFFD the way web browsers do it (one replacement per maximal invalid subpart).
#include <string>
#include <string_view>

namespace parvel {

std::string utf8_lossy(std::string_view bytes);

// Decodes the code point that starts at `pos` of valid UTF-8 text and moves `pos` past it.
char32_t utf8_next(std::string_view text, std::size_t& pos);

}  // namespace parvel
