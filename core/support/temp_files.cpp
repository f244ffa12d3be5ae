/*
 * Builds mkostemps templates from a prefix and a suffix and recognises the names those templates
 * produce, so leftover temporary files can be found and removed.
 */
#include "core/support/temp_files.hpp"

#include <algorithm>
#include <system_error>

namespace parvel {
namespace {

constexpr std::size_t kRandomChars = 6;  // mkostemps's "XXXXXX"

// An empty folder means the working folder, spelled here as ".".
std::filesystem::path folder_or_here(const std::filesystem::path& folder) { return folder.empty() ? "." : folder; }

}  // namespace

std::string temp_template(const std::filesystem::path& folder, TempName name) {
    // Folder "out", prefix "p-" and suffix ".tmp" give "out/p-XXXXXX.tmp".
    return (folder_or_here(folder) / name.prefix).string() + std::string(kRandomChars, 'X') + std::string(name.suffix);
}

bool is_temp_name(std::string_view file_name, TempName name) {
    // The length is checked first, so the substr below always has six characters to take.
    if (file_name.size() != name.prefix.size() + kRandomChars + name.suffix.size()) return false;
    if (!file_name.starts_with(name.prefix) || !file_name.ends_with(name.suffix)) return false;
    const auto random = file_name.substr(name.prefix.size(), kRandomChars);
    return std::all_of(random.begin(), random.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

void remove_temp_files(const std::filesystem::path& folder, TempName name) {
    std::error_code ec;
    // An error while opening or advancing the listing ends the loop quietly.
    std::filesystem::directory_iterator it(folder_or_here(folder), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!is_temp_name(it->path().filename().native(), name)) continue;
        std::error_code ignored;
        // symlink_status does not follow links, so a link to a regular file is left alone.
        if (it->symlink_status(ignored).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(it->path(), ignored);
    }
}

}  // namespace parvel
