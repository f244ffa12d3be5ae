// The real URL opener (GIO) against a registered stand-in browser.
#include "platform/gtk/url_opener.hpp"
#include "tests/gui/fake_browser.hpp"
#include "tests/gui/process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace parvel::test {
namespace {

void apply(const FakeBrowser& fb) {
    for (const auto& [k, v] : fb.env) {
        if (v)
            setenv(k.c_str(), v->c_str(), 1);
        else
            unsetenv(k.c_str());
    }
}

TEST(GioUrlOpener, HandsTheAddressToTheDefaultHandlerAsOneArgument) {
    const std::string dir = make_temp_dir("opener");
    const FakeBrowser fb = install_fake_browser(dir);
    apply(fb);  // each test runs in its own process, before GIO reads anything
    host::GioUrlOpener opener;
    // Shell syntax in the address must arrive as plain text.
    const std::string url = "https://discord.com/a?b=$(touch%20pwned)&c='x'`id`;d";
    EXPECT_EQ(opener.open(url), std::nullopt);
    ASSERT_TRUE(eventually([&] { return read_file(fb.record) == url; })) << "recorded: " << read_file(fb.record);
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));
}

TEST(GioUrlOpener, ReportsTheSystemsTextWhenNothingHandlesHttps) {
    const FakeBrowser fb = install_fake_browser(make_temp_dir("opener-none"), /*registered=*/false);
    apply(fb);
    host::GioUrlOpener opener;
    const auto failure = opener.open("https://discord.com/");
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->empty());
}

}  // namespace
}  // namespace parvel::test
