#pragma once
// The user's settings file, "settings.json": where OBS is and the last stream's preferences.
#include "app/cmd_error.hpp"
#include "core/json/record.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace parvel {

// Where OBS is, tagged by "mode". The remote password is never part of it (credential store).
struct ObsSetup {
    // OBS on this PC; port and password come from OBS's own files.
    struct Dodid {
        friend bool operator==(const Dodid&, const Dodid&) = default;
        PARVEL_JSON_RECORD_NAMED(Dodid, "struct variant ObsSetup::Dodid", ())
    };
    // OBS on another PC.
    struct Remote {
        std::string host;
        std::uint16_t port = 0;

        friend bool operator==(const Remote&, const Remote&) = default;
        PARVEL_JSON_RECORD_NAMED(Remote, "struct variant ObsSetup::Remote", (host, port))
    };

    using Variant = std::variant<Dodid, Remote>;
    Variant value;

    static constexpr std::string_view json_tag_key = "mode";
    static constexpr std::array<std::string_view, 2> json_tags{"dodid", "remote"};
    static constexpr std::string_view json_name = "internally tagged enum ObsSetup";
    friend bool operator==(const ObsSetup&, const ObsSetup&) = default;
};

struct Settings {
    std::optional<ObsSetup> obs;
    std::optional<std::string> quality;
    bool sound = false;

    // Every member may be absent, and the array form may stop early.
    static constexpr std::size_t json_defaults_from = 0;
    friend bool operator==(const Settings&, const Settings&) = default;
    PARVEL_JSON_RECORD(Settings, (obs, quality, sound))
};

// Never fails: a missing, unreadable or damaged file (a repeated member included), and anything
// but a regular file of at most 1 MiB (a FIFO is refused without waiting), gives the defaults for
// all three members.
Settings load_settings(const std::filesystem::path& path);

// The file's text: pretty-printed, two-space indentation, no final newline.
std::string settings_text(const Settings& settings);

// Creates the folder when missing, then replaces the file whole: the text goes to a temporary
// file in the same folder, is flushed to disk and renamed over the old file, so a crash never
// leaves a truncated file. Temporary files that killed saves left in the folder are removed first.
CmdResult<void> save_settings(const Settings& settings, const std::filesystem::path& path);

}  // namespace parvel
