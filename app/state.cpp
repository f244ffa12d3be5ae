/*
 * Builds the shared state, guarding the server client with a read-write lock and the settings with
 * a mutex.
 */
#include "app/state.hpp"

namespace parvel {

AppState::AppState(std::string base_url, std::filesystem::path settings_path, Options options)
    : api_(std::move(base_url), options.http),
      settings_(load_settings(settings_path)),
      settings_path(std::move(settings_path)),
      waiting(options.browser_wait) {}

async::Task<api::ApiClient> AppState::api_client() {
    // The copy is made while the read guard lives, so it never sees a client being replaced.
    auto guard = co_await api_lock_.read();
    co_return api_;
}

async::Task<void> AppState::set_server_key(std::optional<std::string> key) {
    auto guard = co_await api_lock_.write();
    api_.set_server_key(std::move(key));
}

async::Task<void> AppState::replace_api_client(api::ApiClient client) {
    auto guard = co_await api_lock_.write();
    api_ = std::move(client);
}

async::Task<Locked<Settings>> AppState::lock_settings() {
    // The guard moves into the Locked value, so the mutex stays held after the return until the
    // caller drops it.
    auto guard = co_await settings_lock_.lock();
    co_return Locked<Settings>(std::move(guard), settings_);
}

}  // namespace parvel
