// parvel-invoke run as a program: what it prints and its exit status.
#include "tests/tool/run_invoke.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using parvel::test::invoke;

TEST(ParvelInvoke, AnswersAndRefusals) {
    const std::string dir = (std::filesystem::temp_directory_path() / "parvel-invoke-test").string();
    struct Case { std::vector<std::string> args; std::string out; int status; };
    const Case cases[] = {
        {{"--config-dir", dir, "nope", "{}"}, "Command nope not found\n", 1},
        {{"--config-dir", dir, "nope"}, "Command nope not found\n", 1},  // no arguments: {}
        {{"--config-dir", dir, "Open_link", R"({"url":"https://discord.com"})"}, "Command Open_link not found\n", 1},
        {{"--config-dir", dir, "--base-url", "https://127.0.0.1:1", "obs add", "{}"}, "Command obs add not found\n", 1},
        // A window-thread command: its answer, its CmdError object, the bridge's refusal.
        {{"--config-dir", dir, "open_link", R"({"url":"https://discord.com/x"})"}, "null\n", 0},
        {{"--config-dir", dir, "open_link", R"({"url":"http://discord.com/x"})"},
         "{\"code\":\"error\",\"message\":\"열 수 없는 주소예요.\"}\n", 1},
        {{"--config-dir", dir, "open_link", R"({"url":5})"},
         "invalid args `url` for command `open_link`: invalid type: integer `5`, expected a string\n", 1},
        // Bad usage: nothing on stdout, status 2.
        {{}, "", 2},
        {{"--config-dir"}, "", 2},
        {{"--config-dir", dir}, "", 2},
        {{"--bogus", "x", "nope", "{}"}, "", 2},
        {{"--config-dir", dir, "nope", "[1]"}, "", 2},
        {{"--config-dir", dir, "nope", "{"}, "", 2},
        {{"--config-dir", dir, "{}"}, "", 2},
        {{"--config-dir", dir, "nope", "[1]", "open_link"}, "", 2},
        // Several commands in one run: each answer on its own line, the first rejection ends it.
        {{"--config-dir", dir, "open_link", R"({"url":"https://discord.com/a"})", "open_link",
          R"({"url":"http://discord.com/b"})", "nope"},
         "null\n{\"code\":\"error\",\"message\":\"열 수 없는 주소예요.\"}\n", 1},
        {{"--config-dir", dir, "nope", "{}", "open_link", R"({"url":"https://discord.com/a"})"},
         "Command nope not found\n", 1},
    };
    for (const auto& c : cases) {
        auto o = invoke(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(o.out, c.out) << shown;
        EXPECT_EQ(o.status, c.status) << shown;
        if (c.status == 2) {
            EXPECT_NE(o.err.find("usage: parvel-invoke"), std::string::npos) << shown;
        }
    }
}

TEST(ParvelInvoke, TheBrowserStandInSaysWhatItWouldOpen) {
    const std::string dir = (std::filesystem::temp_directory_path() / "parvel-invoke-test").string();
    auto opened = invoke({"--config-dir", dir, "open_link", R"({"url":"https://chzzk.naver.com/abc"})"});
    EXPECT_EQ(opened.status, 0);
    EXPECT_EQ(opened.err, "open https://chzzk.naver.com/abc\n");
    auto refused = invoke({"--config-dir", dir, "open_link", R"({"url":"https://example.com/"})"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "");  // nothing opened
}

}  // namespace
