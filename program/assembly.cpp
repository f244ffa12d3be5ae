/*
 * Resolves the settings file path from the application folder and builds the shared state, the
 * platform ports and the command context in one object.
 */
#include "program/assembly.hpp"

#include "app/app_folder.hpp"
#include "platform/page/packaged_config.hpp"

namespace parvel {

std::optional<std::filesystem::path> default_settings_path() {
    const auto folder = resolve_app_folder(page::kIdentifier);
    if (!folder) return std::nullopt;
    return *folder / "settings.json";
}

// Members are built in declaration order, so secrets already exists when ports binds to it.
Assembly::Assembly(std::string server_origin, std::filesystem::path settings_path, AppState::Options options,
                   UrlOpener& opener, WindowHost& window)
    : ports{secrets, opener, window}, state(std::move(server_origin), std::move(settings_path), std::move(options)) {}

}  // namespace parvel
