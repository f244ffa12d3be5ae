#pragma once
// The program's two secrets, kept only in the system's credential store: the server key and the
// password of a remote OBS. Each call waits for the store off the worker pool and ends within the
// store's time limit.
#include "app/cmd_error.hpp"
#include "app/platform_ports.hpp"
#include "core/async/runtime.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace parvel {

// The service every entry is stored under.
inline constexpr const char* kCredentialService = "kr.dodid.parvel";
inline constexpr std::string_view kServerKeyEntry = "server-key";
inline constexpr std::string_view kObsPasswordEntry = "obs-password";

// The stored text, or no value when the entry does not exist (a locked store is an error).
async::Task<CmdResult<std::optional<std::string>>> read_secret(SecretStore& store, std::string_view key);
// Creates the entry or replaces its value.
async::Task<CmdResult<void>> save_secret(SecretStore& store, std::string_view key, std::string value);
// Removing an entry that does not exist succeeds; one that could not be reached fails.
async::Task<CmdResult<void>> delete_secret(SecretStore& store, std::string_view key);

}  // namespace parvel
