#include "app/app_folder.hpp"

#include <cstdlib>

namespace parvel {

std::optional<std::filesystem::path> config_home(const char* xdg_config_home, const char* home) {
    // Relative values are ignored, as the XDG base directory rules say.
    if (xdg_config_home && xdg_config_home[0] == '/') return std::filesystem::path(xdg_config_home);
    if (home && home[0] == '/') return std::filesystem::path(home) / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> resolve_app_folder(std::string_view identifier) {
    auto base = config_home(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!base) return std::nullopt;
    return *base / identifier;
}

}  // namespace parvel
