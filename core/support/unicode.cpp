/*
 * Validates, repairs and trims UTF-8 text with one decoder, sequence_length, which gives the byte
 * count of the sequence at the front, or 0 when it is invalid. Repair puts U+FFFD in place of each
 * bad byte. Trimming drops white-space code points from both ends and stops at the first invalid
 * sequence.
 */
#include "core/support/unicode.hpp"

#include <cstdint>

namespace parvel {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not valid.
std::size_t sequence_length(std::string_view s, char32_t* out = nullptr) noexcept {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len;
    char32_t cp;
    char32_t min;
    if (b0 < 0x80) {
        if (out) *out = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid.
    if (s.size() < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum), values past
    // U+10FFFF and UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (out) *out = cp;
    return len;
}

bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    while (!text.empty()) {
        const auto n = sequence_length(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto n = sequence_length(text);
        if (n == 0) {
            // One U+FFFD per bad byte: a truncated E2 82 at the end yields two.
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        }
    }
    return out;
}

std::string_view trim_unicode_space(std::string_view text) noexcept {
    char32_t cp = 0;
    while (!text.empty()) {
        const auto n = sequence_length(text, &cp);
        // An invalid byte at the front stops the trim just as a non-space does.
        if (n == 0 || !is_white_space(cp)) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the start of the last sequence.
        std::size_t start = text.size() - 1;
        // The tail is kept to at most four bytes, the longest a sequence can be.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4)
            --start;
        const auto tail = text.substr(start);
        // The tail must be exactly one valid sequence; an invalid end stops the trim.
        if (sequence_length(tail, &cp) != tail.size() || !is_white_space(cp)) break;
        text.remove_suffix(tail.size());
    }
    return text;
}

}  // namespace parvel
