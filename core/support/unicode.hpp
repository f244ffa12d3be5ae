#pragma once
// Small UTF-8 helpers for text that comes from files and the page.
#include <string>
#include <string_view>

namespace parvel {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

// The text with every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Removes Unicode white space (the White_Space property) from both ends of valid UTF-8.
std::string_view trim_unicode_space(std::string_view text) noexcept;

}  // namespace parvel
