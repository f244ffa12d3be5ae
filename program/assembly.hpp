#pragma once
// What the commands share, put together once: the state, the platform's ports and the command
// context over them. The program and parvel-invoke differ only in the opener and the window.
#include "app/command_table.hpp"
#include "app/platform_ports.hpp"
#include "app/state.hpp"
#include "platform/secret/libsecret_store.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace parvel {

// "settings.json" in the application folder, or none when that folder cannot be resolved.
std::optional<std::filesystem::path> default_settings_path();

struct Assembly {
    Assembly(std::string server_origin, std::filesystem::path settings_path, AppState::Options options,
             UrlOpener& opener, WindowHost& window);
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    LibsecretStore secrets;
    PlatformPorts ports;
    AppState state;
    CommandContext context{state, ports};
};

}  // namespace parvel
