#include "app/app_folder.hpp"

#include <gtest/gtest.h>

namespace parvel {
namespace {

TEST(ConfigHome, XdgFirstThenHomeAbsoluteOnly) {
    const struct {
        const char* xdg;
        const char* home;
        const char* expected;  // null: cannot be resolved
    } cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg"},
        {nullptr, "/home/u", "/home/u/.config"},
        {"", "/home/u", "/home/u/.config"},
        {"relative/cfg", "/home/u", "/home/u/.config"},
        {"/x/cfg", nullptr, "/x/cfg"},
        {nullptr, nullptr, nullptr},
        {"", "", nullptr},
        {"rel", "rel", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = config_home(c.xdg, c.home);
        if (c.expected)
            EXPECT_EQ(got, std::filesystem::path(c.expected)) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
        else
            EXPECT_EQ(got, std::nullopt);
    }
}

}  // namespace
}  // namespace parvel
