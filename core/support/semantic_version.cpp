/*
 * Checks text against the semantic version grammar. It peels off build metadata after the first
 * '+', then a pre-release after the first '-', and then reads exactly three dot-separated numbers.
 */
#include "core/support/semantic_version.hpp"

namespace parvel {
namespace {

bool is_numeric_identifier(std::string_view s) noexcept {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    // "0" is accepted; "01" and the empty string are not.
    return s.size() == 1 || s[0] != '0';
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones without leading zeros when `strict`.
bool is_identifier_list(std::string_view s, bool strict) noexcept {
    while (true) {
        const auto dot = s.find('.');
        const auto part = s.substr(0, dot);
        if (part.empty()) return false;
        bool numeric = true;
        for (char c : part) {
            const bool digit = c >= '0' && c <= '9';
            if (!digit && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-') return false;
            numeric = numeric && digit;
        }
        // A pre-release rejects "01"; build metadata, checked with strict false, accepts it.
        if (strict && numeric && !is_numeric_identifier(part)) return false;
        if (dot == std::string_view::npos) return true;
        s.remove_prefix(dot + 1);
    }
}

}  // namespace

bool is_semantic_version(std::string_view text) noexcept {
    // The build part is split off first, so a '-' inside it, as in "1.0.0+a-b", is not taken for a
    // pre-release.
    const auto plus = text.find('+');
    if (plus != std::string_view::npos && !is_identifier_list(text.substr(plus + 1), false)) return false;
    text = text.substr(0, plus);
    const auto dash = text.find('-');
    if (dash != std::string_view::npos && !is_identifier_list(text.substr(dash + 1), true)) return false;
    text = text.substr(0, dash);
    for (int i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return false;
        if (!is_numeric_identifier(text.substr(0, dot))) return false;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return true;
}

}  // namespace parvel
