#pragma once
// Our small desktop framework on GTK 3 + WebKitGTK: the application builder the program's entry
// configures, and the application handle it hands to the setup step and callbacks. No GTK types
// here, so the application can include it.
#include "app/command_table.hpp"
#include "app/platform_ports.hpp"

#include <boost/json/object.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::host {

// The program's own commands: answer through `reply` exactly once, from any thread.
using InvokeHandler = std::function<void(std::string_view name, boost::json::object args, ReplyFn reply)>;

// The application handle.
class App {
public:
    virtual ~App() = default;
    virtual UrlOpener& opener() = 0;
    virtual WindowHost& window_host() = 0;
};

// Empty on success, else the failure's description.
using SetupFn = std::function<std::optional<std::string>(App&)>;
using SecondInstanceCallback = std::function<void(App&, std::vector<std::string> argv, std::string cwd)>;

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitStartFailed = 101;

class AppBuilder {
public:
    AppBuilder();
    ~AppBuilder();

    // Facilities, registered in the caller's order.
    AppBuilder& single_instance(SecondInstanceCallback on_second_instance);
    AppBuilder& url_opener();
    // The self-update facility with the packaged settings.
    AppBuilder& updater();
    AppBuilder& process_restart();

    AppBuilder& setup(SetupFn setup);
    AppBuilder& invoke_handler(InvokeHandler handler);

    // Builds the application and runs its event loop until the window "main" closes. Returns the
    // process's exit status: 0 on close or hand-over to a running instance, 101 when the
    // application cannot be built (after writing why to stderr) or the setup step fails.
    int run();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace parvel::host
