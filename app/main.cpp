// The program's entry: configures the desktop framework and runs it until the window closes.
#include "app/app_folder.hpp"
#include "app/command_table.hpp"
#include "app/state.hpp"
#include "core/build_settings.hpp"
#include "platform/gtk/framework.hpp"
#include "platform/page/packaged_config.hpp"
#include "platform/secret/libsecret_store.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace parvel {

namespace {

// What the commands share, made by the setup step. It lives as long as the process: it is never
// destroyed, so no task still running at exit finds it gone.
// The Parvel server and the CA its certificate is checked against. A test build may be pointed at
// a local server with its own CA, so the GUI tests run the real program against the fake server.
std::string server_origin() {
#if PARVEL_TEST_BUILD
    if (const char* origin = std::getenv("PARVEL_TEST_SERVER"); origin && *origin) return origin;
#endif
    return std::string(build::kServerOrigin);
}

AppState::Options state_options() {
    AppState::Options options;
#if PARVEL_TEST_BUILD
    if (const char* ca = std::getenv("PARVEL_TEST_CA_FILE"); ca && *ca) options.http.ca_file = ca;
#endif
    return options;
}

struct Shared {
    Shared(host::App& app, std::filesystem::path settings_path)
        : ports{secrets, app.opener(), app.window_host()},
          state(server_origin(), std::move(settings_path), state_options()) {}
    LibsecretStore secrets;
    PlatformPorts ports;
    AppState state;
    CommandContext context{state, ports};
};
Shared* shared = nullptr;

// Runs once, right after the window "main" is created and before any command of the page is
// served. Fails only when the application folder cannot be resolved.
std::optional<std::string> setup(host::App& app) {
    const auto folder = resolve_app_folder(page::kIdentifier);
    if (!folder) return "the configuration folder cannot be resolved (neither XDG_CONFIG_HOME nor HOME is set)";
    shared = new Shared(app, *folder / "settings.json");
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
        .setup(setup)
        .invoke_handler([](std::string_view name, boost::json::object args, ReplyFn reply) {
            // setup has run before the page's first call is served.
            dispatch(shared->context, name, std::move(args), std::move(reply));
        });
    const int status = builder.run();
    // Leave at once: a task still running on the pool (a browser wait, a store call) ends with
    // the process rather than holding up its exit; nothing is written at exit.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace parvel

int main() { parvel::run(); }
