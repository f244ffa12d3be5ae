#pragma once
// A stand-in "default browser" for https addresses, registered the way desktops register one
// (a .desktop file and mimeapps.list in private XDG folders): it writes the address it was given
// to a file. The system's own handlers are hidden, so no real browser ever starts in a test.
#include <map>
#include <optional>
#include <string>

namespace parvel::test {

struct FakeBrowser {
    std::string record;  // where the opened address lands
    std::map<std::string, std::optional<std::string>> env;
};

// `registered` false: the same private folders, but no handler for https at all.
FakeBrowser install_fake_browser(const std::string& dir, bool registered = true);

}  // namespace parvel::test
