#include "app/settings.hpp"

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/texts.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace parvel {

namespace {

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    // Fails when nothing could be read: an empty file, or a directory.
    if (!(s << in.rdbuf())) return std::nullopt;
    return std::move(s).str();
}

bool repeats_any(const json::ParsedText& parsed, std::string_view object,
                 const std::vector<std::string>& keys) {
    for (const auto& k : keys) {
        if (parsed.repeats(object, k)) return true;
    }
    return false;
}

// The file refuses what the server's records let pass: a repeated known member.
bool has_repeated_member(const json::ParsedText& parsed, const Settings& settings) {
    const bool object_form = parsed.value.is_object();
    if (object_form && repeats_any(parsed, "", json::field_keys<Settings>())) return true;
    if (!settings.obs) return false;
    const std::string obs = json::pointer_child("", object_form ? "obs" : "0");
    if (parsed.repeats(obs, ObsSetup::json_tag_key)) return true;
    return std::visit(
        [&](const auto& alt) {
            return repeats_any(parsed, obs, json::field_keys<std::remove_cvref_t<decltype(alt)>>());
        },
        settings.obs->value);
}

std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

CmdError write_failed(int e) { return error(std::string(texts::kSettingsWriteFailed) + errno_text(e)); }

}  // namespace

Settings load_settings(const std::filesystem::path& path) {
    const auto text = read_whole(path);
    if (!text) return {};
    auto parsed = json::parse_noting_repeats(*text);
    if (!parsed) return {};
    auto settings = json::from_json<Settings>(parsed->value);
    if (!settings || has_repeated_member(*parsed, *settings)) return {};
    return std::move(*settings);
}

std::string settings_text(const Settings& settings) {
    return json::serialize_pretty(json::to_json(settings));
}

CmdResult<void> save_settings(const Settings& settings, const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return error(std::string(texts::kSettingsFolderFailed) + ec.message());
    }
    const std::string text = settings_text(settings);

    std::string temp = (folder.empty() ? std::filesystem::path(".") : folder) / ".settings-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return write_failed(errno);
    int failure = 0;
    if (!write_all(fd, text) || ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temp.c_str());
        return write_failed(failure);
    }
    // Make the rename itself durable; the file is already whole either way.
    if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace parvel
