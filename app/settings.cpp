#include "app/settings.hpp"

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/support/regular_file.hpp"
#include "core/support/temp_files.hpp"
#include "core/texts.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

namespace parvel {

namespace {

// The file is a few hundred bytes; one far larger is not the program's own.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// The temporary file of a save, renamed over settings.json once whole.
constexpr TempName kSaveTemp{".settings-"};

// The settings folder, held open with an exclusive lock for as long as this lives, so saves of
// other processes into it (a second copy, a tool) wait; the lock goes with the process that holds it.
class LockedFolder {
public:
    explicit LockedFolder(const std::filesystem::path& folder)
        : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        int rc;
        do rc = ::flock(fd_, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        locked_ = rc == 0;
    }
    ~LockedFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    bool locked() const { return locked_; }
    // Makes a rename in the folder durable; the file is already whole either way.
    void sync() const {
        if (fd_ >= 0) ::fsync(fd_);
    }

private:
    int fd_;
    bool locked_ = false;
};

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
    const auto text = read_regular_file(path, kMaxFileBytes);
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
    const LockedFolder lock(folder);
    // A save killed between writing and renaming leaves its temporary file behind; with the folder
    // locked no other save is under way, so any found now is stale. Without the lock it may be
    // another process's save in progress.
    if (lock.locked()) remove_temp_files(folder, kSaveTemp);

    std::string temp = temp_template(folder, kSaveTemp);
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
    lock.sync();
    return {};
}

}  // namespace parvel
