/*
 * Checks obs_detect, which reads OBS's own config files under XDG_CONFIG_HOME afresh on each call.
 * ConfigHome points that variable at a private folder and writes the files there. The test then
 * watches the answer go from null to the global.ini values to the config.json values, never
 * carrying the password text.
 */
#include "app/commands/obs_detect.hpp"
#include "tests/fakes/command_harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace parvel {
namespace {

// Points XDG_CONFIG_HOME at a folder of its own for one test, and puts the old value back.
class ConfigHome {
public:
    // The old value is saved before it is overwritten, so the destructor can put it back or unset
    // it.
    explicit ConfigHome(std::filesystem::path dir) : dir_(std::move(dir)) {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
        std::filesystem::create_directories(dir_);
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    ~ConfigHome() {
        if (old_) ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        // The folder goes after the variable is restored, so no written file outlives the test.
        std::filesystem::remove_all(dir_);
    }
    void write(const std::string& relative, const std::string& text) {
        const auto path = dir_ / "obs-studio" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    std::string path(const std::string& relative) const { return (dir_ / "obs-studio" / relative).string(); }

private:
    std::filesystem::path dir_;
    std::optional<std::string> old_;
};

TEST(ObsDetectCommand, AnswersWhatObsFilesSayNowWithoutThePassword) {
    test::CommandHarness h;
    // The process id in the folder name keeps separate test processes out of each other's files.
    ConfigHome home(std::filesystem::temp_directory_path() / ("parvel-detect-" + std::to_string(::getpid())));

    auto none = h.call("obs_detect");
    EXPECT_TRUE(none.resolved);
    EXPECT_TRUE(none.value.is_null());

    home.write("global.ini", "[OBSWebSocket]\nServerEnabled=true\nServerPort=4460\nServerPassword=hunter2\n");
    auto ini = h.call("obs_detect", R"({"ignored": 1})");
    EXPECT_TRUE(ini.resolved);
    EXPECT_EQ(ini.text(), R"({"enabled":true,"port":4460,"authRequired":true,"hasPassword":true,"source":")" +
                              home.path("global.ini") + "\"}");
    EXPECT_EQ(ini.text().find("hunter2"), std::string::npos);

    // Read afresh on every call: config.json now comes first.
    home.write("plugin_config/obs-websocket/config.json", R"({"server_enabled":false,"auth_required":false})");
    // config.json gives no port, so the answer carries 4455.
    auto json = h.call("obs_detect");
    EXPECT_EQ(json.text(), R"({"enabled":false,"port":4455,"authRequired":false,"hasPassword":false,"source":")" +
                               home.path("plugin_config/obs-websocket/config.json") + "\"}");
}

TEST(ObsDetectResult, NoConfigIsNull) { EXPECT_TRUE(obs_detect_result(std::nullopt).is_null()); }

}  // namespace
}  // namespace parvel
