#pragma once
// The one shared state of all commands, created once at start and alive until the process ends.
// Each part sits behind a lock of its own, and no command ever holds two of them at once.
#include "app/browser_wait.hpp"
#include "app/settings.hpp"
#include "core/api/api_client.hpp"
#include "core/async/lock.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace parvel {

namespace obs {
struct ObsConnection;
}

// A value together with the lock that guards it; the lock goes with the guard.
template <class T>
class Locked {
public:
    Locked(async::AsyncMutex::Guard guard, T& value) : guard_(std::move(guard)), value_(&value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

private:
    async::AsyncMutex::Guard guard_;
    T* value_;
};

class AppState {
public:
    // What tests and the runner change; the program takes the defaults.
    struct Options {
        api::HttpSettings http;
        loopback::Limits browser_wait;
    };

    // Builds the server client (signed out) and loads the settings file; never fails.
    AppState(std::string base_url, std::filesystem::path settings_path, Options options = {});
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // A copy of the server client, taken under the read lock, which is held only for the copy:
    // server calls are made on the copy with no lock held.
    async::Task<api::ApiClient> api_client();
    // Gives the held client a new key, or none (rekey, logout), under the write lock.
    async::Task<void> set_server_key(std::optional<std::string> key);
    // Replaces the held client by a copy that carries a new key (login, session).
    async::Task<void> replace_api_client(api::ApiClient client);

    // The settings, held until the returned value goes. A command that changes them keeps it
    // until "settings.json" has been written, so writes of the file never interleave.
    async::Task<Locked<Settings>> lock_settings();

private:
    async::AsyncRwLock api_lock_;
    api::ApiClient api_;
    async::AsyncMutex settings_lock_;
    Settings settings_;

public:
    const std::filesystem::path settings_path;

    // The cached OBS connection, lent to one OBS command at a time under its mutex.
    async::AsyncMutex obs_lock;
    std::shared_ptr<obs::ObsConnection> obs;

    // The pending browser wait (sign-in or Discord consent), behind a plain mutex.
    WaitingSlot waiting;
};

}  // namespace parvel
