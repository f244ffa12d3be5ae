#pragma once
// The grammar of a semantic version (SemVer 2.0.0): major.minor.patch, numbers without leading
// zeros, an optional pre-release and build metadata.
#include <string_view>

namespace parvel {

bool is_semantic_version(std::string_view text) noexcept;

}  // namespace parvel
