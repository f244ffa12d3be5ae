#pragma once
// The update check: the endpoints in order, the manifest read for this platform, and the version
// compared with the running one.
#include "core/api/http_client.hpp"
#include "core/async/runtime.hpp"
#include "core/update/manifest.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parvel::update {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // https only
    std::string pubkey;                  // base64 of a minisign public key file
    std::string installer_kind;          // "deb", or empty for a copy not installed from a package
    std::string current_version;
};

using CheckResult = boost::system::result<std::optional<Release>, std::string>;

// Status 204 means no update; another 2xx is the manifest; any other answer or a failed request
// passes on to the next endpoint. Empty when the manifest's version is not newer than the running one.
async::Task<CheckResult> check_for_update(std::shared_ptr<const api::HttpClient> client, UpdaterSettings settings);

}  // namespace parvel::update
