/*
 * Creates private XDG data and config folders under `dir` and, when asked, registers a desktop
 * entry as the default https handler. That entry's command writes the address it receives into the
 * record file. The function returns the environment that points a program at these folders and an
 * empty system folder.
 */
#include "tests/gui/fake_browser.hpp"

#include <filesystem>
#include <fstream>

namespace parvel::test {

FakeBrowser install_fake_browser(const std::string& dir, bool registered) {
    namespace fs = std::filesystem;
    FakeBrowser fb;
    fb.record = dir + "/opened.txt";
    const std::string data = dir + "/xdg-data", config = dir + "/xdg-config", empty = dir + "/xdg-empty";
    fs::create_directories(data + "/applications");
    fs::create_directories(config);
    fs::create_directories(empty);
    if (registered) {
        // Exec runs sh with the record path as $0 and the address (%u) as $1; the %% is the
        // desktop-entry escape for a literal percent sign.
        std::ofstream(data + "/applications/parvel-test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test browser\n"
               "Exec=/bin/sh -c 'printf %%s \"$1\" > \"$0\"' "
            << fb.record << " %u\nMimeType=x-scheme-handler/https;\n";
        std::ofstream(config + "/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=parvel-test-browser.desktop\n";
    }
    fb.env = {{"XDG_DATA_HOME", data}, {"XDG_CONFIG_HOME", config}, {"XDG_DATA_DIRS", empty},
              {"XDG_CONFIG_DIRS", empty}, {"XDG_CURRENT_DESKTOP", std::nullopt}};
    return fb;
}

}  // namespace parvel::test
