/*
 * Turns arbitrary bytes into UTF-8 by walking them one sequence at a time. sequence_length either
 * accepts a well-formed sequence, which utf8_lossy copies unchanged, or reports how many bytes
 * form the maximal invalid subpart, which becomes a single kReplacement. utf8_next separately
 * decodes one code point from text that is already valid.
 */
#include "core/support/utf8.hpp"

namespace parvel {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence that starts at `i`, or 0 with `bad` set to the length of the
// maximal subpart that has to be replaced (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(i);
    std::size_t need = 0;
    // Narrowing the first continuation byte per lead rejects overlong forms (E0, F0), surrogates
    // (ED) and values above U+10FFFF (F4). For example E0 80 fails at k=1, so bad=1, and the 80 is
    // judged again as its own bad byte.
    unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) need = 1;
    else if (lead == 0xE0) { need = 2; lo = 0xA0; }
    else if (lead == 0xED) { need = 2; hi = 0x9F; }
    else if (lead >= 0xE1 && lead <= 0xEF) need = 2;
    else if (lead == 0xF0) { need = 3; lo = 0x90; }
    else if (lead == 0xF4) { need = 3; hi = 0x8F; }
    else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
    else { bad = 1; return 0; }
    for (std::size_t k = 1; k <= need; ++k) {
        const bool in_range = i + k < s.size() &&
                              (k == 1 ? (b(i + k) >= lo && b(i + k) <= hi)
                                      : (b(i + k) >= 0x80 && b(i + k) <= 0xBF));
        // A sequence cut short by the end counts too: F0 9F 98 as the last three bytes fails at
        // k=3, so all three get one replacement.
        if (!in_range) { bad = k; return 0; }
    }
    return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t n = sequence_length(bytes, i, bad);
        if (n == 0) {
            out += kReplacement;
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

// There are no bounds or validity checks here: pos must be at the start of a complete sequence in
// valid text.
char32_t utf8_next(std::string_view t, std::size_t& pos) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(t[k])); };
    const char32_t lead = b(pos);
    if (lead < 0x80) { pos += 1; return lead; }
    if (lead < 0xE0) { const char32_t c = ((lead & 0x1F) << 6) | (b(pos + 1) & 0x3F); pos += 2; return c; }
    if (lead < 0xF0) {
        const char32_t c = ((lead & 0x0F) << 12) | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F);
        pos += 3;
        return c;
    }
    const char32_t c = ((lead & 0x07) << 18) | ((b(pos + 1) & 0x3F) << 12) | ((b(pos + 2) & 0x3F) << 6) |
                       (b(pos + 3) & 0x3F);
    pos += 4;
    return c;
}

}  // namespace parvel
