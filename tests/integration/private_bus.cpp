/*
 * Runs an isolated D-Bus session for tests. PrivateBus makes a temporary directory with data, run
 * and home folders, prepares environment overrides that point the bus address, XDG folders and
 * HOME there and remove WAYLAND_DISPLAY (and DISPLAY when no display is wanted), starts
 * dbus-daemon and retries connecting until it answers. start launches more programs with those
 * overrides, each in its own process group and logging into the shared log file, and records their
 * pids for stop and the destructor. PrivateKeyring starts gnome-keyring-daemon on such a bus,
 * waits for its name, and can restart it or lock its login collection.
 */
#include "tests/integration/private_bus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace parvel::test {
namespace {

// Copies the current environment, then applies changes: a value sets the name and nullopt removes
// it, so {"DISPLAY", nullopt} drops DISPLAY. Entries without '=' are skipped, and the result is
// sorted by name because it comes from a std::map.
std::vector<std::string> merged_environment(const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value) env[name] = *value;
        else env.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

// The child reads stdin from a pipe, appends stdout and stderr to the log, and execs argv with a
// PATH search, exiting with 127 if exec fails; the parent writes input and closes the pipe so the
// child sees end of file.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input,
          const std::string& log) {
    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out, 1);
        dup2(out, 2);
        setpgid(0, 0);  // its own group: stopping the test never stops it, killing it kills its helpers
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    // A failed write is ignored.
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) { /* the program reads nothing */ }
    close(in[1]);
    return pid;
}

}  // namespace

PrivateBus::PrivateBus(bool display) {
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory's path.
    char pattern[] = "/tmp/parvel-bus-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    for (const char* sub : {"/data", "/run", "/home"}) std::filesystem::create_directories(dir_ + sub);
    // XDG_RUNTIME_DIR must be accessible to its owner only.
    chmod((dir_ + "/run").c_str(), 0700);
    address_ = "unix:path=" + dir_ + "/bus";
    env_ = {{"DBUS_SESSION_BUS_ADDRESS", address_},
            {"XDG_DATA_HOME", dir_ + "/data"},
            {"XDG_RUNTIME_DIR", dir_ + "/run"},
            {"HOME", dir_ + "/home"},
            {"WAYLAND_DISPLAY", std::nullopt}};
    if (!display) env_["DISPLAY"] = std::nullopt;

    start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_});
    GError* error = nullptr;
    // Up to 200 attempts 25 ms apart while dbus-daemon creates its socket, roughly 5 s plus the
    // time spent connecting.
    for (int i = 0; i < 200 && !connection_; ++i) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error) {
            g_clear_error(&error);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    if (!connection_) throw std::runtime_error("the private bus did not start");
}

PrivateBus::~PrivateBus() {
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    // Last started first: the bus itself goes last, so nothing it started is left looking for it.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
        // The negative pid signals the whole group set up by setpgid in spawn; SIGCONT first lets
        // a stopped group act on SIGTERM, and waitpid reaps the group leader.
        kill(-*it, SIGCONT);
        kill(-*it, SIGTERM);
        waitpid(*it, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
}

int PrivateBus::start(const std::vector<std::string>& argv, const std::string& input) {
    const int pid = spawn(argv, merged_environment(env_), input, dir_ + "/log");
    pids_.push_back(pid);
    return pid;
}

// An unknown pid is ignored; removing it from pids_ keeps the destructor from signalling it again.
void PrivateBus::stop(int pid) {
    const auto it = std::find(pids_.begin(), pids_.end(), pid);
    if (it == pids_.end()) return;
    pids_.erase(it);
    kill(-pid, SIGCONT);
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Asks the bus about the name every 25 ms until limit_ms passes; a failed call counts as not
// owned.
bool PrivateBus::wait_for_name(const std::string& name, int limit_ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < until) {
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner",
                                                      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (owned) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

PrivateKeyring::PrivateKeyring(bool display) : bus_(display) { start(); }

void PrivateKeyring::start() {
    // --unlock reads the keyring password from stdin, so the input string becomes the login
    // keyring's password.
    pid_ = bus_.start({"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"}, "parvel-test");
    if (!bus_.wait_for_name("org.freedesktop.secrets")) throw std::runtime_error("gnome-keyring did not start");
}

// The new daemon runs on the same bus and XDG_DATA_HOME, so the keyring stored by the old one
// stays available.
void PrivateKeyring::restart() {
    bus_.stop(pid_);
    start();
}

// Asks the running keyring to lock the login collection through Secret.Service.Lock; an error
// message becomes an exception.
void PrivateKeyring::lock() {
    GError* error = nullptr;
    const char* paths[] = {"/org/freedesktop/secrets/collection/login", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.connection(), "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "Lock", g_variant_new("(^ao)", paths), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error) {
        std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error("locking the keyring: " + text);
    }
    g_variant_unref(reply);
}

}  // namespace parvel::test
