#pragma once
// Installing a verified update. The plain kind puts the new executable in place of the running one
// in one rename; the package kind hands the package to the system's package installer.
#include "core/async/runtime.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace parvel::update {

// `verified` lies in the folder of `executable`: it is synced, given the executable's mode and
// renamed over it. On failure the old executable is untouched. Empty on success, else why not.
std::optional<std::string> replace_executable(const std::filesystem::path& verified, const std::filesystem::path& executable);

// Runs "pkexec apt-get install -y <package>": the system's authentication prompt, then its package
// installer, which keeps dependencies and removal to itself. Waits off the pool until it ends.
async::Task<std::optional<std::string>> install_package(std::filesystem::path package);

}  // namespace parvel::update
