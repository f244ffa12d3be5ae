#pragma once
// A D-Bus session bus of one test alone, in a folder of its own, and the processes started on it.
// Services the bus starts on demand (gnome-keyring's prompter) inherit its environment.
#include <gio/gio.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace parvel::test {

class PrivateBus {
public:
    // `display`: whether programs on this bus may open the test's display (so a keyring can show
    // its prompt there, where nobody answers it).
    explicit PrivateBus(bool display);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    const std::string& dir() const { return dir_; }
    // A connection of the test's own to the bus.
    GDBusConnection* connection() const { return connection_; }

    // Starts a program with this bus's environment; `input` is written to its stdin, which is then
    // closed. Stopped with the bus. Returns the process id.
    int start(const std::vector<std::string>& argv, const std::string& input = "");
    // Stops a program started by start() and waits for it to end.
    void stop(int pid);
    // Whether `name` gets an owner on the bus within `limit_ms`.
    bool wait_for_name(const std::string& name, int limit_ms = 10'000) const;

private:
    std::string dir_;
    std::string address_;
    std::map<std::string, std::optional<std::string>> env_;
    std::vector<int> pids_;
    GDBusConnection* connection_ = nullptr;
};

// gnome-keyring on a bus of its own, its login keyring created and unlocked with a password.
class PrivateKeyring {
public:
    explicit PrivateKeyring(bool display);
    const std::string& address() const { return bus_.address(); }
    int pid() const { return pid_; }
    // Locks the login keyring, as the desktop does after a while or when the screen locks.
    void lock();
    // Stops the daemon and starts a new one on the same bus and files, as after a crash or an
    // update of gnome-keyring: the stored entries stay, the daemon's sessions and names do not.
    void restart();

    PrivateBus bus_;

private:
    void start();
    int pid_ = -1;
};

}  // namespace parvel::test
