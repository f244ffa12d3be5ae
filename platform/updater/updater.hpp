#pragma once
// The self-update facility behind the page's updater keys: check, download, install,
// download_and_install, and the resource table's close.
#include "core/api/http_client.hpp"
#include "core/update/check.hpp"
#include "platform/gtk/framework_call.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace parvel::updater {

struct UpdaterOptions {
    update::UpdaterSettings settings;
    // The running executable, as resolved at start: the plain kind replaces it.
    std::filesystem::path executable;
    std::optional<std::filesystem::path> ca_file;  // test builds only: a private CA instead of the system's roots
    // A download whose server sends nothing for this long fails (the connection held open or not).
    std::chrono::milliseconds download_idle_limit{std::chrono::seconds(30)};
};

// A size no update of this program comes near; a larger download is refused.
inline constexpr std::uint64_t kDownloadLimit = 256u << 20;

// The framework commands of the facility, by key. Made once at start, by the one instance: the
// partial downloads an earlier run left beside the executable are removed then.
std::vector<std::pair<std::string, host::FrameworkCommand>> updater_commands(UpdaterOptions options);

}  // namespace parvel::updater
