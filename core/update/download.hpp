#pragma once
// The download of an update, streamed into a new file in a given folder and never held whole in
// memory. Redirects are followed only to https, at most a few times; the signature is what makes
// the file trustworthy, not where it came from.
#include "core/api/http_client.hpp"
#include "core/async/runtime.hpp"

#include <boost/system/result.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parvel::update {

struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind;
    std::optional<std::uint64_t> content_length;  // Started, when the server sends one
    std::uint64_t chunk_length = 0;               // Progress
};

inline constexpr int kMaxRedirects = 5;

// The new file, named ".parvel-update-XXXXXX<suffix>" in `folder` (XXXXXX: six letters or digits).
// On failure nothing is left behind. Replies longer than the client's body limit are refused.
async::Task<boost::system::result<std::filesystem::path, std::string>> download_to(
    std::shared_ptr<const api::HttpClient> client, std::string url, std::filesystem::path folder, std::string suffix,
    std::function<void(const DownloadEvent&)> on_event);

// Removes the files of `folder` named as download_to names them with `suffix`, whatever their
// age: partial downloads of a run that was killed or closed mid-download. Only regular files
// (never a link); best effort, failures are ignored.
void remove_partial_downloads(const std::filesystem::path& folder, std::string_view suffix);

}  // namespace parvel::update
