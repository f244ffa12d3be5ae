/*
 * Keeps every handle in one map under one mutex, numbering them from a counter that starts at 1.
 */
#include "platform/updater/resources.hpp"

#include <system_error>

namespace parvel::updater {

// Errors are ignored: the file goes first, so that the private folder can then be removed as an
// empty directory.
DownloadedFile::~DownloadedFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (!folder_to_remove.empty()) std::filesystem::remove(folder_to_remove, ignored);
}

std::uint32_t Resources::add(Resource r) {
    std::lock_guard lk(mutex_);
    const auto rid = next_++;
    table_.emplace(rid, std::move(r));
    return rid;
}

std::optional<Resource> Resources::get(std::uint32_t rid) const {
    std::lock_guard lk(mutex_);
    auto it = table_.find(rid);
    if (it == table_.end()) return std::nullopt;
    // Returns a copy holding its own shared_ptr, so the resource outlives a close made while the
    // caller uses it.
    return it->second;
}

bool Resources::close(std::uint32_t rid) {
    // Declared before the lock, so it is destroyed after the lock is released, and any file
    // removal that its destruction causes happens outside the lock.
    Resource gone;  // dropped outside the lock
    std::lock_guard lk(mutex_);
    auto it = table_.find(rid);
    if (it == table_.end()) return false;
    gone = std::move(it->second);
    table_.erase(it);
    return true;
}

}  // namespace parvel::updater
