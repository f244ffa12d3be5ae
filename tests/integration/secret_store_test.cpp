// The libsecret credential store against the real Secret Service of the test session
// (scripts/test starts gnome-keyring inside its own D-Bus session).
#include "app/credentials.hpp"
#include "platform/secret/libsecret_store.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace parvel {
namespace {

using namespace std::chrono_literals;

// Keys of this process only, so tests running in parallel never meet.
std::string own_key(const std::string& name) { return "test-" + std::to_string(getpid()) + "-" + name; }

TEST(LibsecretStore, RoundTripsExactTextIncludingNonAscii) {
    LibsecretStore store;
    const std::string key = own_key("server-key");
    const std::string values[] = {"plain-key", "한국어 비밀번호 🔑", std::string("nul\0inside", 10), ""};
    for (const auto& value : values) {
        ASSERT_TRUE(save_secret(store, key, value).has_value()) << save_secret(store, key, value).error().message();
        auto back = read_secret(store, key);
        ASSERT_TRUE(back.has_value()) << back.error().message();
        EXPECT_EQ(*back, value);
    }
    ASSERT_TRUE(delete_secret(store, key).has_value());
}

TEST(LibsecretStore, AbsentEntriesAndDeletingTwice) {
    LibsecretStore store;
    const std::string key = own_key("obs-password");
    EXPECT_EQ(read_secret(store, key).value(), std::nullopt);
    EXPECT_TRUE(delete_secret(store, key).has_value());

    ASSERT_TRUE(save_secret(store, key, "first").has_value());
    ASSERT_TRUE(save_secret(store, key, "second").has_value());
    EXPECT_EQ(read_secret(store, key).value(), "second");
    // Another key of the same service is a different entry.
    EXPECT_EQ(read_secret(store, own_key("other")).value(), std::nullopt);

    EXPECT_TRUE(delete_secret(store, key).has_value());
    EXPECT_TRUE(delete_secret(store, key).has_value());
    EXPECT_EQ(read_secret(store, key).value(), std::nullopt);
}

struct ChildOutcome {
    long long ms = -1;
    std::string message;
};

// One read in a child process (secret_store_child) on the given bus, with the given limit.
ChildOutcome read_in_child(const std::string& bus_address, int limit_ms) {
    const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + bus_address + "' '" PARVEL_SECRET_STORE_CHILD "' " +
                                std::to_string(limit_ms) + " 2>&1";
    ChildOutcome out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> line{};
    while (std::fgets(line.data(), line.size(), pipe)) {
        std::string s(line.data());
        if (s.rfind("RESULT ", 0) != 0) continue;
        const auto space = s.find(' ', 7);
        out.ms = std::stoll(s.substr(7, space - 7));
        out.message = s.substr(space + 1);
        if (!out.message.empty() && out.message.back() == '\n') out.message.pop_back();
    }
    pclose(pipe);
    return out;
}

TEST(LibsecretStore, AStoreThatCannotBeReachedFailsWithTheOpenText) {
    auto out = read_in_child("unix:path=/nonexistent/parvel-bus", 10'000);
    EXPECT_EQ(out.message.rfind("Windows 자격 증명 관리자를 열지 못했어요: ", 0), 0u) << out.message;
    EXPECT_LT(out.ms, 5'000);
}

TEST(LibsecretStore, AStoreThatNeverAnswersFailsAfterTheLimit) {
    // A bus that accepts the connection and then says nothing, like a keyring stuck on a prompt.
    const std::string path = (std::filesystem::temp_directory_path() / own_key("silent-bus")).string();
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 8), 0);

    auto out = read_in_child("unix:path=" + path, 500);
    close(fd);
    std::filesystem::remove(path);
    EXPECT_EQ(out.message, "Windows 자격 증명 관리자를 열지 못했어요: no answer from the secret service within 500 ms");
    EXPECT_GE(out.ms, 450);
    EXPECT_LT(out.ms, 5'000);
}

}  // namespace
}  // namespace parvel
