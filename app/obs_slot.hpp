#pragma once
// The OBS slot of AppState: the one cached connection, lent to one OBS command at a time.
#include "app/cmd_error.hpp"
#include "app/platform_ports.hpp"
#include "app/settings.hpp"
#include "app/state.hpp"
#include "core/obs/connection.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

namespace parvel {

// The held OBS lock and the slot's live connection; the lock goes when this does. A connection
// that ended while it was held (a request ran past its limit, OBS went away) leaves the slot.
class HeldObs {
public:
    HeldObs(async::AsyncMutex::Guard guard, AppState& state) : guard_(std::move(guard)), state_(&state) {}
    HeldObs(HeldObs&& o) noexcept : guard_(std::move(o.guard_)), state_(std::exchange(o.state_, nullptr)) {}
    HeldObs& operator=(HeldObs&&) = delete;
    ~HeldObs();

    obs::ObsClient& client() const { return state_->obs->client; }

    // Runs a command's OBS steps on the connection's own executor, where its I/O runs, so that a
    // request wakes no other thread; awaits their result.
    template <class T>
    async::Task<T> run(async::Task<T> steps) const {
        co_return co_await boost::asio::co_spawn(client().executor(), std::move(steps), boost::asio::use_awaitable);
    }

private:
    async::AsyncMutex::Guard guard_;
    AppState* state_;
};

// Where to reach OBS for a saved setup: this PC from OBS's own files, or the saved remote address
// with the stored "obs-password".
async::Task<CmdResult<obs::ObsEndpoint>> resolve_obs_endpoint(ObsSetup setup, SecretStore& secrets);

// The cached connection, reused when it is for the same endpoint and answers a ping, else opened
// anew. On success the OBS lock is held until the HeldObs goes; on failure no lock is held.
async::Task<CmdResult<HeldObs>> obs_connection(AppState& state, SecretStore& secrets, obs::ObsLimits limits = {});

// Empties the slot, ending any cached connection.
async::Task<void> reset_obs_connection(AppState& state);

}  // namespace parvel
