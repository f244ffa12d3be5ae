/*
 * Parses semantic version text into three numbers and a list of pre-release identifiers, and
 * orders two parsed versions. parse_semver leaves the grammar to is_semantic_version, then only
 * splits the text and converts the parts. precedence compares the core numbers first, then the
 * pre-release lists.
 */
#include "core/update/semver.hpp"

#include "core/support/semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace parvel::update {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part of a text that has the grammar, within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
    std::uint64_t v = 0;
    // Empty when the digits overflow 64 bits, as "18446744073709551616" does, because from_chars
    // then reports out of range.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t end = s.find(sep, at);
        parts.push_back(s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    if (!is_semantic_version(text)) return std::nullopt;
    // Build metadata is cut off before the '-' search, so a '-' inside the metadata is not taken
    // as the start of a pre-release.
    text = text.substr(0, text.find('+'));  // build metadata plays no part
    std::string_view pre;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    // core[0] to core[2] are read without a size check, which leans on the grammar check above.
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    SemVer v{*major, *minor, *patch, {}};
    if (!pre.empty())
        for (auto part : split(pre, '.')) v.pre.emplace_back(part);
    return v;
}

std::strong_ordering precedence(const SemVer& a, const SemVer& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    // With equal cores, the side without a pre-release ranks higher: 1.0.0 against 1.0.0-rc gives
    // true <=> false, which is greater.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();  // the release ranks above its pre-releases
    for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        const auto& x = a.pre[i];
        const auto& y = b.pre[i];
        const bool xn = is_digits(x), yn = is_digits(y);
        if (xn && yn) {
            // Numeric identifiers compare by length, then by text, so "10" ranks above "9" with no
            // conversion and no overflow.
            if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros: longer is larger
            if (auto c = x <=> y; c != 0) return c;
        } else if (xn != yn) {
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers rank lower
        } else if (auto c = x <=> y; c != 0) {
            return c;
        }
    }
    // When all shared identifiers are equal, the longer list ranks higher, so 1.0.0-a.1 is above
    // 1.0.0-a.
    return a.pre.size() <=> b.pre.size();
}

}  // namespace parvel::update
