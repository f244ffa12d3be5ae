#pragma once
// Finds the websocket settings of an OBS Studio installed on this PC by reading (never writing)
// OBS's own configuration files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::obs {

// What one configuration file says about OBS's websocket server.
struct ObsDodidConfig {
    std::string source;                   // the file the values came from, as display text
    std::optional<std::string> password;  // never empty
    std::uint16_t port = 4455;
    bool enabled = false;
    bool auth_required = true;

    friend bool operator==(const ObsDodidConfig&, const ObsDodidConfig&) = default;
};

// The folders where OBS keeps its configuration, in the order they are searched: OBS's own rule
// ($XDG_CONFIG_HOME/obs-studio, else $HOME/.config/obs-studio), then the Flatpak's and the Snap's
// folders under $HOME. An empty variable counts as not set; none set gives no folder.
std::vector<std::filesystem::path> obs_config_folders(const char* xdg_config_home, const char* home);

// plugin_config/obs-websocket/config.json first, then global.ini, section [OBSWebSocket].
std::optional<ObsDodidConfig> read_obs_config_dir(const std::filesystem::path& obs_folder);
std::optional<ObsDodidConfig> read_obs_websocket_json(std::string_view text, std::string source);
std::optional<ObsDodidConfig> read_obs_global_ini(std::string_view text, std::string source);

// Reads the environment and the files afresh on every call; the first folder whose files give a
// result wins. Never fails: no result is none.
std::optional<ObsDodidConfig> detect_obs_config();

}  // namespace parvel::obs
