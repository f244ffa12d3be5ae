#pragma once
// Where the program keeps its files: the user's configuration folder joined with the identifier.
#include <filesystem>
#include <optional>
#include <string_view>

namespace parvel {

// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config when HOME is an absolute
// path; none when neither gives one. Arguments are the variables' values (null when unset).
std::optional<std::filesystem::path> config_home(const char* xdg_config_home, const char* home);

// config_home() of this process's environment, joined with `identifier`.
std::optional<std::filesystem::path> resolve_app_folder(std::string_view identifier);

}  // namespace parvel
