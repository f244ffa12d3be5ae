#pragma once
// The framework's resource table: handles ("rid") the page holds for an update found by a check
// and for a verified download. Closing a download's handle removes its file.
#include "core/update/manifest.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

namespace parvel::updater {

struct FoundUpdate {
    update::Release release;
};

// A downloaded and verified file, removed with its handle (or its last user).
struct DownloadedFile {
    std::filesystem::path path;
    std::filesystem::path folder_to_remove;  // a private folder made for it, else empty
    ~DownloadedFile();
};

using Resource = std::variant<std::shared_ptr<const FoundUpdate>, std::shared_ptr<DownloadedFile>>;

class Resources {
public:
    std::uint32_t add(Resource r);
    // Empty when there is no such handle.
    std::optional<Resource> get(std::uint32_t rid) const;
    // False when there was no such handle.
    bool close(std::uint32_t rid);

private:
    mutable std::mutex mutex_;
    std::uint32_t next_ = 1;
    std::map<std::uint32_t, Resource> table_;
};

}  // namespace parvel::updater
