#pragma once
// Semantic versions (SemVer 2.0.0) and their precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::update {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped
};

// Empty when `text` is not a version of the standard's grammar.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: a pre-release is below its release, build metadata plays no part.
std::strong_ordering precedence(const SemVer& a, const SemVer& b);

}  // namespace parvel::update
