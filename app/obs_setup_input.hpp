#pragma once
// What the page sends to set up OBS, and the check of a remote OBS address.
#include "app/cmd_error.hpp"
#include "core/json/record.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parvel {

// The argument "setup" of obs_setup_save.
struct ObsSetupInput {
    std::string mode;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> password;  // none: keep the stored one; empty: delete it

    friend bool operator==(const ObsSetupInput&, const ObsSetupInput&) = default;
};

// An object by exact key (other keys ignored) or an array of exactly four elements, in the order
// above. `repeated` names the keys the sender gave more than once; any of the four among them is
// refused.
json::Result<ObsSetupInput> read_obs_setup_input(const boost::json::value& v,
                                                 std::span<const std::string> repeated = {});

struct RemoteObsAddress {
    std::string host;
    std::uint16_t port = 0;
    friend bool operator==(const RemoteObsAddress&, const RemoteObsAddress&) = default;
};

// The host (and maybe a port) as typed, and the port field: what to save, or an "obs-setup"
// failure. A host text holding "://" is read as a URL; "host:port" is split at its one colon; the
// host must be 1 to 253 ASCII letters, digits, "-", "." or "_"; the port is the one in the text,
// else the field, else 4455, and never 0.
CmdResult<RemoteObsAddress> validate_remote_obs(std::string_view host_text, std::optional<std::uint16_t> port);

}  // namespace parvel

namespace parvel::json {
template <>
struct Codec<ObsSetupInput> {
    static Result<ObsSetupInput> read(const value& v) { return read_obs_setup_input(v); }
};
}  // namespace parvel::json
