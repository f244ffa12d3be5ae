// Starting and ending the real program: exit statuses, one instance, restart.
#include "tests/gui/instance.hpp"
#include "tests/gui/program_env.hpp"
#include "tests/gui/x11_windows.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace parvel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStartFailed = "Parvel 앱을 시작하지 못했어요: ";

// True only when exactly one window has that title and the X server reports it viewable.
bool shown(const std::string& title = "Parvel") {
    const auto w = windows_titled(title);
    return w.size() == 1 && w[0].viewable;
}

TEST(HostStart, WithoutADisplayExits101WithTheMessage) {
    ProgramEnv env("nodisplay");
    // With no value for either display variable, the start must fail and must leave no config
    // folder behind.
    env.env["DISPLAY"] = std::nullopt;
    env.env["WAYLAND_DISPLAY"] = std::nullopt;
    Process p({kProgram}, env.env, env.dir);
    ASSERT_EQ(p.wait(20s), 101);
    EXPECT_TRUE(p.stderr_text().starts_with(kStartFailed)) << p.stderr_text();
    EXPECT_FALSE(std::filesystem::exists(env.dir + "/home/.config/kr.dodid.parvel"));
}

TEST(HostStart, UnresolvableFolderExits101WithoutAMessage) {
    ProgramEnv env("nofolder");
    // Without HOME or XDG_CONFIG_HOME no folder can be found; the status is the same 101, but the
    // start-failure text must not appear.
    env.env["HOME"] = std::nullopt;
    env.env["XDG_CONFIG_HOME"] = std::nullopt;
    Process p({kProgram}, env.env, env.dir);
    ASSERT_EQ(p.wait(30s), 101);
    EXPECT_EQ(p.stderr_text().find("Parvel 앱을"), std::string::npos) << p.stderr_text();
}

TEST(HostStart, ClosingTheWindowExits0AndWritesNothing) {
    ProgramEnv env("close");
    env.env["XDG_CONFIG_HOME"] = std::nullopt;  // the folder comes from HOME
    // Options of GTK or anyone else are not ours: they change nothing.
    Process p({kProgram, "--display=:4242", "--gtk-debug=all", "--help", "extra"}, env.env, env.dir);
    ASSERT_TRUE(eventually([] { return shown(); }, 30s)) << p.stderr_text();
    EXPECT_TRUE(eventually([] { return focused_title() == "Parvel"; })) << "focus: " << focused_title();
    ASSERT_EQ(close_windows_titled("Parvel"), 1);
    ASSERT_EQ(p.wait(20s), 0) << p.stderr_text();
    EXPECT_FALSE(std::filesystem::exists(env.dir + "/home/.config/kr.dodid.parvel"));
}

TEST(HostStart, SecondStartHandsOverExits0AndLeavesOneWindow) {
    ProgramEnv env("second");
    Process first({kProgram}, env.env, env.dir);
    ASSERT_TRUE(eventually([&] { return shown() && instance_pid() == first.pid(); }, 30s)) << first.stderr_text();

    // Both a bare start and one with extra arguments must hand over to the first instance, exit 0
    // and print nothing.
    for (const auto& args : {std::vector<std::string>{kProgram}, std::vector<std::string>{kProgram, "--new-window", "x"}}) {
        Process second(args, env.env, env.dir);
        EXPECT_EQ(second.wait(10s), 0);
        EXPECT_EQ(second.stderr_text(), "");
    }
    // No exit status within half a second means the first instance is still running.
    EXPECT_FALSE(first.wait(500ms));  // still running
    EXPECT_EQ(windows_titled("Parvel").size(), 1u);
    EXPECT_TRUE(shown());
    close_windows_titled("Parvel");
    EXPECT_EQ(first.wait(20s), 0);
}

TEST(HostStart, SecondStartShowsAndFocusesAHiddenWindow) {
    ProgramEnv env("refocus");
    Process first({kProgram}, env.env, env.dir);
    ASSERT_TRUE(eventually([&] { return shown() && instance_pid() == first.pid(); }, 30s)) << first.stderr_text();
    // The window is hidden, not closed, so the next start has to show the existing window again.
    ASSERT_EQ(hide_windows_titled("Parvel"), 1);
    ASSERT_TRUE(eventually([] { return !windows_titled("Parvel").at(0).viewable; }));

    Process second({kProgram}, env.env, env.dir);
    EXPECT_EQ(second.wait(10s), 0);
    EXPECT_TRUE(eventually([] { return shown(); })) << "the running window was not shown again";
    EXPECT_TRUE(eventually([] { return focused_title() == "Parvel"; })) << focused_title();
    close_windows_titled("Parvel");
    EXPECT_EQ(first.wait(20s), 0);
}

TEST(HostStart, SecondStartExits0WhenTheRunningInstanceDoesNotAnswer) {
    // Something of ours holds the name but never answers (a hung instance).
    socklen_t len;
    const sockaddr_un addr = instance_address(len);
    // This socket claims the instance name and listens but never accepts. A start that connects
    // therefore finds the name taken and gets no answer.
    const int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(silent, reinterpret_cast<const sockaddr*>(&addr), len), 0) << std::strerror(errno);
    ASSERT_EQ(listen(silent, 4), 0);

    ProgramEnv env("silent");
    const auto started = std::chrono::steady_clock::now();
    Process second({kProgram}, env.env, env.dir);
    EXPECT_EQ(second.wait(10s), 0);
    // The start must stop waiting well within five seconds and must not open a window of its own.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(windows_titled("Parvel").empty());
    close(silent);
}

}  // namespace
}  // namespace parvel::test
