#include "platform/gtk/framework.hpp"

#include "core/texts.hpp"
#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/bridge.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/main_window.hpp"
#include "platform/gtk/single_instance.hpp"
#include "platform/gtk/url_opener.hpp"
#include "platform/page/packaged_config.hpp"
#include "platform/updater/packaged.hpp"
#include "platform/updater/updater.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace parvel::host {

namespace {

// Our own command line, as the kernel holds it (the entry passes us nothing).
std::vector<std::string> own_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\0', at);
        argv.emplace_back(all, at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return argv;
}

std::string own_executable() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    // Read once at start, for a restart later; the file may already have been replaced since exec.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

class UnsetOpener final : public UrlOpener {
public:
    PlatformError open(const std::string&) override { return "the URL opener is not set up"; }
};

}  // namespace

struct AppBuilder::Impl final : App, WindowHost {
    std::optional<SecondInstanceCallback> on_second_instance;
    bool restart = false;
    bool with_updater = false;
    SetupFn setup;
    InvokeHandler invoke;

    GioUrlOpener gio_opener;
    UnsetOpener unset_opener;
    UrlOpener* opener_ = &unset_opener;

    std::vector<std::string> argv;
    std::string executable;  // resolved at start: the path an update replaces and a restart starts
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<Bridge> bridge;
    WebKitWebContext* context = nullptr;
    std::unique_ptr<MainWindow> main;
    int status = kExitOk;

    UrlOpener& opener() override { return *opener_; }
    WindowHost& window_host() override { return *this; }

    void focus_main_window() override {
        run_on_main([this] {
            if (main) main->focus();
        });
    }

    bool serves(WebKitWebView* view) const {
        return main && main->view() == view && is_packaged_origin(webkit_web_view_get_uri(view));
    }

    void add_framework_commands() {
        if (with_updater) {
            parvel::updater::UpdaterOptions options{parvel::updater::packaged_settings(), executable, std::nullopt};
#if PARVEL_TEST_BUILD
            if (const char* ca = std::getenv("PARVEL_TEST_CA_FILE"); ca && *ca) options.ca_file = ca;
#endif
            for (auto& [key, command] : parvel::updater::updater_commands(std::move(options)))
                bridge->add_framework_command(key, std::move(command));
        }
        if (restart) bridge->add_framework_command("plugin:process|restart", [this](FrameworkCall call) {
            run_on_main([this, reply = std::move(call.reply)] { restart_program(reply); });
        });
#if PARVEL_TEST_BUILD
        // Sends each of `events` on the channel `onEvent`, from another thread, then answers with
        // their count: exercises event channels until a real facility uses them.
        bridge->add_test_command("__parvel_test_events", [](FrameworkCall call) {
            std::thread([call = std::move(call)] {
                auto sink = call.channel("onEvent");
                const auto* events = call.args.if_contains("events");
                if (!sink || !events || !events->is_array())
                    return call.reply(false, "the test command needs onEvent (a function) and events (an array)");
                for (const auto& e : events->as_array()) (*sink)(e);
                call.reply(true, events->as_array().size());
            }).detach();
        });
#endif
    }

    void restart_program(const ReplyFn& reply) {
        // Let the new process become the one instance instead of handing over to us.
        if (instance) instance->release();
        std::vector<std::string> args = argv;
        if (args.empty()) args.emplace_back();
        args.front() = executable;
        std::vector<char*> cargs;
        for (auto& a : args) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, cargs.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
            // No new process: we stay, so we stay the one instance.
            if (instance) instance->listen_again();
            reply(false, boost::json::string("restart failed: " + std::string(error->message)));
            g_error_free(error);
            return;
        }
        if (main) main->close();
    }

    void enable_automation() {
#if PARVEL_TEST_BUILD
        // WebDriver drives the window through an automation session, which asks for a view it
        // controls: the window "main" gets a fresh one showing the packaged page.
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(&Impl::on_automation_started), this);
#endif
    }

#if PARVEL_TEST_BUILD
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, Impl* self) {
        const std::string name(page::kDisplayName);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, name.c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_create_web_view), self);
    }

    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, Impl* self) {
        return self->main ? self->main->replace_view(true) : nullptr;
    }
#endif

    static gboolean on_loop_ready(gpointer p) {
        auto* self = static_cast<Impl*>(p);
        self->main = std::make_unique<MainWindow>(self->context, page::kMainWindow, *self->bridge, [self] {
            gtk_main_quit();
        });
#if PARVEL_TEST_BUILD
        // Benchmarks time the start up to the page's first load through this line.
        if (std::getenv("PARVEL_REPORT_LOAD"))
            g_signal_connect(self->main->view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                static bool reported = false;
                if (e != WEBKIT_LOAD_FINISHED || reported) return;
                reported = true;
                std::cout << "loaded" << std::endl;
            }), nullptr);
#endif
        if (self->setup) {
            if (auto failure = self->setup(*self)) {
                self->status = kExitStartFailed;  // no message of our own
                gtk_main_quit();
            }
        }
        return G_SOURCE_REMOVE;
    }

    int run() {
        argv = own_command_line();
        executable = own_executable();
        // The window's class and application id are the identifier, as the desktop entry names it, so
        // the shell matches the window to its entry.
        const std::string program(page::kIdentifier);
        g_set_prgname(program.c_str());
        // Command-line options are not ours to read: GTK gets none of them.
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = std::getenv("DISPLAY");
            std::cerr << texts::kStartFailed << ": cannot open the display"
                      << (display && *display ? std::string(" ") + display : std::string()) << std::endl;
            return kExitStartFailed;
        }
        // Set after GTK starts, which would otherwise make the class from the name with a capital.
        gdk_set_program_class(program.c_str());
        if (on_second_instance) {
            auto callback = [this](std::vector<std::string> a, std::string cwd) {
                (*on_second_instance)(*this, std::move(a), std::move(cwd));
            };
            std::string identifier(page::kIdentifier);
#if PARVEL_TEST_BUILD
            // Test runs on one machine keep their instances apart.
            if (const char* run = std::getenv("PARVEL_TEST_INSTANCE"); run && *run) identifier += std::string(".") + run;
#endif
            if (SingleInstance::claim(identifier, argv, callback, instance) == SingleInstance::Claim::HandedOver)
                return kExitOk;
        }

        bridge = std::make_unique<Bridge>(invoke ? invoke : InvokeHandler([](std::string_view name, boost::json::object, ReplyFn r) {
            r(false, boost::json::string(command_not_found_text(name)));
        }), [this](WebKitWebView* v) { return serves(v); });
        add_framework_commands();

        context = webkit_web_context_new();
        register_asset_scheme(context, page::packaged_assets());
        enable_automation();

        g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::on_loop_ready, this, nullptr);
        gtk_main();

        main.reset();
        bridge.reset();
        return status;
    }
};

AppBuilder::AppBuilder() : impl_(std::make_unique<Impl>()) {}
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::single_instance(SecondInstanceCallback cb) {
    impl_->on_second_instance = std::move(cb);
    return *this;
}
AppBuilder& AppBuilder::url_opener() {
    impl_->opener_ = &impl_->gio_opener;
    return *this;
}
AppBuilder& AppBuilder::updater() {
    impl_->with_updater = true;
    return *this;
}
AppBuilder& AppBuilder::process_restart() {
    impl_->restart = true;
    return *this;
}
AppBuilder& AppBuilder::setup(SetupFn fn) {
    impl_->setup = std::move(fn);
    return *this;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
    impl_->invoke = std::move(handler);
    return *this;
}
int AppBuilder::run() { return impl_->run(); }

}  // namespace parvel::host
