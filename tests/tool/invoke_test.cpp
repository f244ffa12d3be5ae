// parvel-invoke run as a program: what it prints and its exit status.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct Outcome {
    std::string out;
    int status;
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Outcome invoke(const std::vector<std::string>& args) {
    std::string cmd = quoted(PARVEL_INVOKE);
    for (const auto& a : args) cmd += " " + quoted(a);
    cmd += " 2>/dev/null";
    Outcome o{{}, -1};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return o;
    std::array<char, 4096> buf;
    while (auto n = std::fread(buf.data(), 1, buf.size(), p)) o.out.append(buf.data(), n);
    const int raw = ::pclose(p);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

TEST(ParvelInvoke, AnswersAndRefusals) {
    const std::string dir = (std::filesystem::temp_directory_path() / "parvel-invoke-test").string();
    struct Case { std::vector<std::string> args; std::string out; int status; };
    const Case cases[] = {
        {{"--config-dir", dir, "nope", "{}"}, "Command nope not found\n", 1},
        {{"--config-dir", dir, "nope"}, "Command nope not found\n", 1},  // no arguments: {}
        {{"--config-dir", dir, "Open_link", R"({"url":"https://discord.com"})"}, "Command Open_link not found\n", 1},
        {{"--config-dir", dir, "--base-url", "https://127.0.0.1:1", "obs add", "{}"}, "Command obs add not found\n", 1},
        // Bad usage: nothing on stdout, status 2.
        {{}, "", 2},
        {{"--config-dir"}, "", 2},
        {{"--config-dir", dir}, "", 2},
        {{"--bogus", "x", "nope", "{}"}, "", 2},
        {{"--config-dir", dir, "nope", "[1]"}, "", 2},
        {{"--config-dir", dir, "nope", "{"}, "", 2},
        {{"--config-dir", dir, "nope", "{}", "more"}, "", 2},
    };
    for (const auto& c : cases) {
        auto o = invoke(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(o.out, c.out) << shown;
        EXPECT_EQ(o.status, c.status) << shown;
    }
}

}  // namespace
