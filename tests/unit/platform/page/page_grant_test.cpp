/*
 * Tests the fixed list of framework command keys the page may call. Every key must be unique and
 * shaped as the framework prefix, a plugin name, '|' and a command. Lookups must match only whole
 * keys exactly, and a refusal message must name the refused key.
 */
#include "platform/page/page_grant.hpp"

#include <gtest/gtest.h>

#include <set>

namespace parvel::page {
namespace {

// The list is expected to hold exactly 102 keys. Copying it into a set exposes duplicates, since
// the set would then be smaller than the list.
TEST(PageGrant, HoldsEachKeyOnceAsPluginFacilityCommand) {
    const auto keys = granted_keys();
    EXPECT_EQ(keys.size(), 102u);
    std::set<std::string_view> unique(keys.begin(), keys.end());
    EXPECT_EQ(unique.size(), keys.size());
    for (auto k : keys) {
        EXPECT_TRUE(is_framework_key(k)) << k;
        // The bar must come after a non-empty plugin name past the prefix, and at least one
        // command character must follow it.
        const auto bar = k.find('|');
        ASSERT_NE(bar, std::string_view::npos) << k;
        EXPECT_GT(bar, kFrameworkPrefix.size()) << k;
        EXPECT_LT(bar + 1, k.size()) << k;
    }
}

// Checking, downloading, installing, restarting, closing resources and reading are granted.
// Exiting, opening URLs or paths, creating webviews and changing windows are refused. For example,
// window|toggle_maximize is refused even though window|internal_toggle_maximize is granted.
TEST(PageGrant, GrantsUpdateRestartAndReadingButNothingThatOpensEndsOrChangesWindows) {
    const struct {
        const char* key;
        bool granted;
    } cases[] = {
        {"plugin:updater|check", true},
        {"plugin:updater|download", true},
        {"plugin:updater|install", true},
        {"plugin:updater|download_and_install", true},
        {"plugin:process|restart", true},
        {"plugin:resources|close", true},
        {"plugin:window|title", true},
        {"plugin:window|is_maximized", true},
        {"plugin:window|internal_toggle_maximize", true},
        {"plugin:event|listen", true},
        {"plugin:path|join", true},
        {"plugin:process|exit", false},
        {"plugin:app|exit", false},
        {"plugin:app|app_show", false},
        {"plugin:opener|open_url", false},
        {"plugin:opener|open_path", false},
        {"plugin:window|set_title", false},
        {"plugin:window|minimize", false},
        {"plugin:window|start_dragging", false},
        {"plugin:window|close", false},
        {"plugin:window|toggle_maximize", false},
        {"plugin:webview|create_webview_window", false},
        {"plugin:webview|print", false},
        // Matched exactly: no case folding, trimming or partial keys.
        {"plugin:Process|restart", false},
        {"plugin:process|restart ", false},
        {"plugin:process|", false},
        {"process|restart", false},
        {"plugin:process|restart|x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_granted(c.key), c.granted) << c.key;
}

TEST(PageGrant, RefusalNamesTheKey) {
    // The key check is case-sensitive on the prefix and rejects a plain command name that has no
    // prefix.
    EXPECT_NE(refusal_text("plugin:process|exit").find("plugin:process|exit"), std::string::npos);
    EXPECT_FALSE(is_framework_key("obs_add"));
    EXPECT_FALSE(is_framework_key("Plugin:process|restart"));
}

}  // namespace
}  // namespace parvel::page
