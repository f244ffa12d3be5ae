#pragma once
// The release manifest that an update endpoint answers, read for this platform.
#include "core/update/semver.hpp"

#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::update {

struct Release {
    std::string version;  // as the manifest writes it
    SemVer semver;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;        // the download
    std::string signature;  // base64 of its minisign signature file
    boost::json::value raw;  // the whole manifest
};

// The names this platform looks up in `platforms`, in order: with the installer kind when the copy
// knows it, then without.
std::vector<std::string> target_names(std::string_view installer_kind);

// Fails with a plain text: the manifest cannot be read, or it has none of `targets`.
boost::system::result<Release, std::string> read_manifest(std::string_view body, const std::vector<std::string>& targets);

}  // namespace parvel::update
