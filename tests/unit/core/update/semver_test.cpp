/*
 * Tests parse_semver against the Semantic Versioning grammar, and precedence on a strictly
 * ascending list, checked in both directions.
 */
#include "core/update/semver.hpp"

#include <gtest/gtest.h>

namespace parvel::update {
namespace {

TEST(SemVer, ReadsOnlyTheStandardsGrammar) {
    for (const char* good : {"0.2.2", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
                             "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "1.0.0--x"})
        EXPECT_TRUE(parse_semver(good).has_value()) << good;
    // Refused: leading zeros, missing or extra parts, prefixes and spaces, empty or ill-formed
    // pre-release and build identifiers, and a twenty-digit major above 2^64 - 1.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", " 1.2.3", "1.2.3-", "1.2.3+",
                            "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "1.2.3+a..b", "-1.2.3", "1.2.x",
                            "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
}

TEST(SemVer, PrecedenceFollowsTheStandard) {
    // Each is below the next.
    const char* ascending[] = {"0.2.2-rc.1", "0.2.2", "0.2.3-alpha", "0.2.3-alpha.1", "0.2.3-alpha.beta",
                               "0.2.3-beta", "0.2.3-beta.2", "0.2.3-beta.11", "0.2.3-rc.1", "0.2.3",
                               "0.2.10", "0.10.0", "1.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(precedence(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(precedence(*b, *a) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata is ignored for precedence.
    EXPECT_TRUE(precedence(*parse_semver("0.2.3+build.1"), *parse_semver("0.2.3+other")) == 0);
    EXPECT_TRUE(precedence(*parse_semver("0.2.3-1"), *parse_semver("0.2.3-a")) < 0);  // numbers rank lower
}

}  // namespace
}  // namespace parvel::update
