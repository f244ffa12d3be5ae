/*
 * Handles reading, saving and clearing where OBS is reached, and reading OBS's status. The setup
 * sits in the shared settings under the settings lock, while the remote password sits apart in the
 * secret store under kObsPasswordEntry. Save and clear change both, then drop the cached
 * connection with reset_obs_connection so the next obs_connection builds one from the new setup.
 * Save and obs_status both end by connecting and reading the status through
 * connect_and_read_status.
 */
#include "app/commands/obs_setup_commands.hpp"

#include "app/credentials.hpp"
#include "app/obs_setup_input.hpp"
#include "app/obs_slot.hpp"
#include "app/state.hpp"
#include "core/texts.hpp"

namespace parvel {
namespace {

struct SaveArgs {
    ObsSetupInput setup;
    PARVEL_JSON_RECORD(SaveArgs, (setup))
};

struct SetupGetResult {
    std::string mode;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    bool has_password = false;
    PARVEL_JSON_RECORD(SetupGetResult, (mode, host, port, has_password))
};

// Returns a copy of the saved setup taken under the settings lock, so callers use it without
// holding the lock.
async::Task<std::optional<ObsSetup>> saved_setup(AppState& state) {
    auto settings = co_await state.lock_settings();
    co_return settings->obs;
}

// Connects (or reuses the connection) and reads the status, holding OBS until it is read.
TaskReply connect_and_read_status(CommandContext& ctx) {
    auto held = co_await obs_connection(ctx.state, ctx.ports.secrets);
    if (!held) co_return held.error();
    auto status = co_await held->run(obs::read_obs_status(held->client()));
    // held.error() is already a command error; an OBS failure goes through CmdError::from_obs.
    if (!status) co_return CmdError::from_obs(status.error());
    co_return obs_status_json(*status);
}

TaskReply obs_setup_get(CommandContext& ctx, NoArgs) {
    const auto setup = co_await saved_setup(ctx.state);
    // No saved setup and a saved Dodid setup both answer mode "dodid" without touching the secret
    // store.
    const auto* remote = setup ? std::get_if<ObsSetup::Remote>(&setup->value) : nullptr;
    if (!remote) co_return json::to_json(SetupGetResult{"dodid", std::nullopt, std::nullopt, false});
    // A store failure fails the command; hasPassword tells only whether the entry exists.
    auto password = co_await read_secret(ctx.ports.secrets, kObsPasswordEntry);
    if (!password) co_return password.error();
    co_return json::to_json(SetupGetResult{"remote", remote->host, remote->port, password->has_value()});
}

TaskReply obs_setup_save(CommandContext& ctx, SaveArgs args) {
    const ObsSetupInput& in = args.setup;
    ObsSetup setup;
    // Mode texts compare exactly; any other text, "" included, fails before anything is changed.
    if (in.mode == "dodid") {
        // Host, port and password belong to a remote setup: ignored, and the stored password stays.
        setup.value = ObsSetup::Dodid{};
    } else if (in.mode == "remote") {
        // A missing host reaches validation as ""; a refused address returns before the password
        // or settings change.
        auto address = validate_remote_obs(in.host.value_or(""), in.port);
        if (!address) co_return address.error();
        // No password keeps the stored one, an empty one deletes it, and any other replaces it. It
        // is written before the settings, so a failed settings write leaves it changed.
        if (in.password) {
            CmdResult<void> stored;
            if (in.password->empty()) {
                stored = co_await delete_secret(ctx.ports.secrets, kObsPasswordEntry);
            } else {
                stored = co_await save_secret(ctx.ports.secrets, kObsPasswordEntry, *in.password);
            }
            if (!stored) co_return stored.error();
        }
        setup.value = ObsSetup::Remote{std::move(address->host), address->port};
    } else {
        co_return error(texts::kObsSetupUnknownMode);
    }

    {
        auto settings = co_await ctx.state.lock_settings();
        // In memory at once: later commands use the new setup even when the file keeps the old one.
        settings->obs = std::move(setup);
        // A failed write returns before the connection reset, so a cached connection built from
        // the old setup stays.
        if (auto written = save_settings(*settings, ctx.state.settings_path); !written) co_return written.error();
    }
    // With the cache dropped, connect_and_read_status below connects with the new setup and
    // password.
    co_await reset_obs_connection(ctx.state);
    // A failed connection leaves the new setup and password saved.
    co_return co_await connect_and_read_status(ctx);
}

// In this order, stopping at the first failure: the setup (memory, then file), the password, the
// cached connection.
TaskReply obs_setup_clear(CommandContext& ctx, NoArgs) {
    {
        auto settings = co_await ctx.state.lock_settings();
        settings->obs.reset();
        if (auto written = save_settings(*settings, ctx.state.settings_path); !written) co_return written.error();
    }
    if (auto deleted = co_await delete_secret(ctx.ports.secrets, kObsPasswordEntry); !deleted) co_return deleted.error();
    co_await reset_obs_connection(ctx.state);
    co_return nullptr;
}

TaskReply obs_status(CommandContext& ctx, NoArgs) { return connect_and_read_status(ctx); }

}  // namespace

boost::json::value obs_status_json(const obs::ObsStatus& status) {
    boost::json::object o;
    o.reserve(6);
    o.emplace("obsVersion", status.obs_version);
    o.emplace("websocketVersion", status.websocket_version);
    o.emplace("scene", status.scene);
    o.emplace("studioMode", status.studio_mode);
    o.emplace("canvasWidth", status.canvas_width);
    o.emplace("canvasHeight", status.canvas_height);
    return o;
}

// All four are tasks, as each awaits the settings lock, the secret store or OBS.
void register_obs_setup_commands(CommandRegistry& registry) {
    registry.add_task<NoArgs>("obs_setup_get", obs_setup_get);
    registry.add_task<SaveArgs>("obs_setup_save", obs_setup_save);
    registry.add_task<NoArgs>("obs_setup_clear", obs_setup_clear);
    registry.add_task<NoArgs>("obs_status", obs_status);
}

}  // namespace parvel
