#pragma once
// The environment the real program runs in during a test: its own HOME and private XDG folders
// with a stand-in browser, on the test's display.
#include "tests/gui/fake_browser.hpp"
#include "tests/gui/instance.hpp"
#include "tests/gui/process.hpp"

#include <filesystem>
#include <string>

namespace parvel::test {

struct ProgramEnv {
    std::string dir;
    FakeBrowser browser;
    std::map<std::string, std::optional<std::string>> env;

    explicit ProgramEnv(const std::string& tag) : dir(make_temp_dir(tag)), browser(install_fake_browser(dir)) {
        env = browser.env;
        env["HOME"] = dir + "/home";
        env["XDG_CACHE_HOME"] = std::nullopt;
        env["PARVEL_TEST_INSTANCE"] = test_instance();
        env["NO_AT_BRIDGE"] = "1";  // no accessibility bus: under load it only adds warnings
        // System handlers stay hidden, but GTK still needs the system's settings schemas.
        env["GSETTINGS_SCHEMA_DIR"] = "/usr/share/glib-2.0/schemas";
        // The update check at start goes to a closed local port, never to the service's hosts.
        env["PARVEL_TEST_UPDATE_ENDPOINTS"] = "https://127.0.0.1:9/download/latest.json";
        std::filesystem::create_directories(dir + "/home");
    }
};

inline const std::string kProgram = PARVEL_PROGRAM;

}  // namespace parvel::test
