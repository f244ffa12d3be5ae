// The program's entry: configures the desktop framework and runs it until the window closes.
#include "app/app_folder.hpp"
#include "platform/gtk/framework.hpp"
#include "platform/page/packaged_config.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace parvel {

namespace {

// The setup step: runs once, right after the window "main" is created and before any command
// of the page is served. Fails only when the application folder cannot be resolved.
std::optional<std::string> setup(host::App&) {
    const auto folder = resolve_app_folder(page::kIdentifier);
    if (!folder) return "the configuration folder cannot be resolved (neither XDG_CONFIG_HOME nor HOME is set)";
    [[maybe_unused]] const std::filesystem::path settings_path = *folder / "settings.json";
    return std::nullopt;
}

// A later start of the program: its command line and folder are not used.
void on_second_instance(host::App& app, std::vector<std::string>, std::string) {
    app.window_host().focus_main_window();
}

}  // namespace

[[noreturn]] void run() {
    host::AppBuilder builder;
    builder.single_instance(on_second_instance)
        .url_opener()
        // The updater facility registers here once it is built.
        .process_restart()
        .setup(setup);
    std::exit(builder.run());
}

}  // namespace parvel

int main() { parvel::run(); }
