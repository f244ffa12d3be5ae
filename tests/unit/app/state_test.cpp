/*
 * Checks how AppState starts and what it shares. It starts signed out, with the settings loaded
 * from the given path. Its api clients are handed out as values, so a copy keeps the server key it
 * had when it was taken. Its settings lock stays held for as long as the value returned by
 * lock_settings lives. Each async call is run to completion with async::block_on, and lock
 * attempts that must fail are bounded by with_timeout.
 */
#include "app/state.hpp"
#include "core/async/timeout.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace parvel {
namespace {

using namespace std::chrono_literals;

class AppStateTest : public ::testing::Test {
protected:
    // The folder name carries the pid, so two runs at once do not share it; the tests of one run
    // share it, each creating it in SetUp and removing it in TearDown.
    std::filesystem::path dir_ = std::filesystem::temp_directory_path() / ("parvel-state-" + std::to_string(getpid()));
    void SetUp() override { std::filesystem::create_directories(dir_); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
};

TEST_F(AppStateTest, StartsSignedOutWithTheLoadedSettings) {
    std::ofstream(dir_ / "settings.json") << R"({"obs":null,"quality":"720","sound":true})";
    AppState state("https://parvel.example//", dir_ / "settings.json");

    // api_client returns a copy; here it shows the base URL with its trailing slashes dropped and
    // no key set yet.
    auto client = async::block_on(state.api_client());
    EXPECT_EQ(client.base_url(), "https://parvel.example");
    EXPECT_EQ(client.server_key(), std::nullopt);
    EXPECT_EQ(state.settings_path, dir_ / "settings.json");
    EXPECT_TRUE(state.waiting.empty());
    EXPECT_EQ(state.obs, nullptr);

    auto settings = async::block_on(state.lock_settings());
    EXPECT_EQ(settings->quality, "720");
    EXPECT_TRUE(settings->sound);
}

TEST_F(AppStateTest, CopiesKeepTheKeyTheyWereTakenWith) {
    AppState state("https://parvel.example", dir_ / "settings.json");
    // Taken before the key is set, so this copy must keep no key even after the state's key
    // changes.
    const auto before = async::block_on(state.api_client());
    async::block_on(state.set_server_key("k1"));
    const auto during = async::block_on(state.api_client());

    // Setting k2 on a copy does not reach the state until replace_api_client installs that copy.
    auto replacement = during;
    replacement.set_server_key("k2");
    async::block_on(state.replace_api_client(replacement));

    EXPECT_EQ(before.server_key(), std::nullopt);
    EXPECT_EQ(during.server_key(), "k1");
    EXPECT_EQ(async::block_on(state.api_client()).server_key(), "k2");
    async::block_on(state.set_server_key(std::nullopt));
    EXPECT_EQ(async::block_on(state.api_client()).server_key(), std::nullopt);
}

TEST_F(AppStateTest, SettingsStayLockedWhileTheirHolderLives) {
    AppState state("https://parvel.example", dir_ / "settings.json");
    auto held = std::make_optional(async::block_on(state.lock_settings()));
    (*held)->quality = "1080";
    // A 50 ms attempt must time out while the guard lives; once the guard is reset, the next
    // holder sees the quality written through it.
    EXPECT_FALSE(async::block_on(async::with_timeout(state.lock_settings(), 50ms)).has_value());
    held.reset();
    auto again = async::block_on(async::with_timeout(state.lock_settings(), 5s));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)->quality, "1080");
}

}  // namespace
}  // namespace parvel
