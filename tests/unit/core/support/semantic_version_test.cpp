/*
 * Checks is_semantic_version against strings it must accept and strings it must refuse, printing
 * the failing string with each expectation.
 */
#include "core/support/semantic_version.hpp"

#include <gtest/gtest.h>

namespace parvel {
namespace {

TEST(SemanticVersion, AcceptsOnlyTheUsualForm) {
    for (const char* v : {"30.2.3", "5.5.2", "0.0.0", "1.2.3-rc.1", "1.2.3-0a", "1.2.3+b.01", "1.2.3-x-y+z"})
        EXPECT_TRUE(is_semantic_version(v)) << v;
    for (const char* v : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b", "v1.2.3",
                          "1.2.x", "29.0.2.1-1+b1"})
        EXPECT_FALSE(is_semantic_version(v)) << v;
}

}  // namespace
}  // namespace parvel
