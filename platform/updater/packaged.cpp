/*
 * Fills the updater settings from build constants: two manifest endpoints, the public key, the
 * installer kind and the version.
 */
#include "platform/updater/packaged.hpp"

#include "core/build_settings.hpp"

#include <cstdlib>
#include <sstream>

namespace parvel::updater {

update::UpdaterSettings packaged_settings() {
    update::UpdaterSettings s;
    s.endpoints = {std::string(build::kServerOrigin) + "/download/latest.json",
                   std::string(build::kSecondOrigin) + "/download/latest.json"};
#if PARVEL_TEST_BUILD
    // The variable replaces both endpoints, split on whitespace, so "a b" gives {"a","b"}; an
    // empty value keeps the packaged ones.
    if (const char* given = std::getenv("PARVEL_TEST_UPDATE_ENDPOINTS"); given && *given) {
        s.endpoints.clear();
        std::istringstream in(given);
        for (std::string e; in >> e;) s.endpoints.push_back(e);
    }
#endif
    s.pubkey = PARVEL_UPDATER_PUBKEY;
    s.installer_kind = build::kInstallerKind;
    s.current_version = build::kVersion;
    return s;
}

}  // namespace parvel::updater
