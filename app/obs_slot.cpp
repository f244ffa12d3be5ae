/*
 * Lends AppState's cached OBS connection to one command at a time. obs_connection copies the saved
 * setup under the settings lock and releases it, then resolves the endpoint. Next it takes the OBS
 * lock and either keeps a cached connection for the same endpoint that answers a ping or opens a
 * new one; the returned HeldObs carries the lock. When a HeldObs goes, a connection that closed
 * while it was lent leaves the slot.
 */
#include "app/obs_slot.hpp"

#include "app/credentials.hpp"
#include "core/obs/discovery.hpp"
#include "core/obs/scene_queries.hpp"
#include "core/texts.hpp"

namespace parvel {

// A HeldObs that has been moved from has a null state_ and touches nothing.
HeldObs::~HeldObs() {
    // Still under the lock: the guard is released after this body.
    if (state_ && state_->obs && !state_->obs->client.is_open()) state_->obs.reset();
}

async::Task<CmdResult<obs::ObsEndpoint>> resolve_obs_endpoint(ObsSetup setup, SecretStore& secrets) {
    if (const auto* remote = std::get_if<ObsSetup::Remote>(&setup.value)) {
        auto password = co_await read_secret(secrets, kObsPasswordEntry);
        if (!password) co_return password.error();
        co_return obs::ObsEndpoint{remote->host, remote->port, std::move(*password)};
    }
    const auto config = obs::detect_obs_config();
    if (!config) co_return CmdError(CmdError::Code::ObsSetup, texts::kObsLocalNotFound);
    if (!config->enabled) co_return CmdError(CmdError::Code::ObsSetup, texts::kObsServerOff);
    // A password is passed only when OBS's files say that authentication is required.
    co_return obs::ObsEndpoint{"127.0.0.1", config->port,
                            config->auth_required ? config->password : std::nullopt};
}

async::Task<CmdResult<HeldObs>> obs_connection(AppState& state, SecretStore& secrets, obs::ObsLimits limits) {
    std::optional<ObsSetup> setup;
    {
        // The settings lock is released at the closing brace, before the store and network calls,
        // so no two locks are ever held at once.
        auto settings = co_await state.lock_settings();
        setup = settings->obs;
    }
    if (!setup) co_return CmdError(CmdError::Code::ObsSetup, texts::kObsNoSetup);

    auto endpoint = co_await resolve_obs_endpoint(*setup, secrets);
    if (!endpoint) co_return endpoint.error();

    // The endpoint is resolved before this lock is taken, so a slow credential store call does not
    // hold up other OBS commands.
    HeldObs held(co_await state.obs_lock.lock(), state);
    if (state.obs && state.obs->endpoint == *endpoint) {
        if (co_await obs::ping_obs(state.obs->client, limits.ping)) co_return std::move(held);
    }
    // A failed ping or a changed endpoint drops the old connection before the open, so a failed
    // open leaves the slot empty.
    state.obs.reset();

    const obs::ClientLimits client_limits{limits.open, limits.request};
    // The connection's I/O on a thread of its own; the commands run their OBS steps there too.
    auto client = co_await obs::ObsClient::open(async::io_thread(), *endpoint, client_limits);
    if (!client) co_return CmdError::from_obs(obs::map_obs_connect_error(client.error()));
    state.obs = std::make_shared<obs::ObsConnection>(obs::ObsConnection{std::move(*endpoint), std::move(*client)});
    co_return std::move(held);
}

async::Task<void> reset_obs_connection(AppState& state) {
    auto guard = co_await state.obs_lock.lock();
    state.obs.reset();
}

}  // namespace parvel
