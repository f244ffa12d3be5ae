#pragma once
// Reading a whole local file that anyone could have replaced with something else: only a regular
// file is read, never more than a cap, and opening it never waits (a FIFO or a device is refused
// at once instead of hanging the thread that asked).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace parvel {

// The file's bytes; none when it is missing, unreadable, not a regular file or over `max_bytes`.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace parvel
