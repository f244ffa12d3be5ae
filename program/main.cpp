// The program's entry: configures the desktop framework and runs it until the window closes.
#include "core/build_settings.hpp"
#include "platform/gtk/framework.hpp"
#include "program/assembly.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace parvel {

namespace {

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

// What the commands share, made by the setup step. It lives as long as the process: it is never
// destroyed, so no task still running at exit finds it gone.
Assembly* shared = nullptr;

// Runs once, right after the window "main" is created and before any command of the page is
// served. Fails only when the application folder cannot be resolved.
std::optional<std::string> setup(host::App& app) {
    const auto settings = default_settings_path();
    if (!settings) return "the configuration folder cannot be resolved (neither XDG_CONFIG_HOME nor HOME is set)";
    shared = new Assembly(server_origin(), *settings, state_options(), app.opener(), app.window_host());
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
        .updater()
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
