/*
 * Installs a downloaded update in one of two ways: by renaming a verified file over the
 * executable, or by handing a package to apt-get through pkexec. run_and_wait spawns a child
 * process and reaps it synchronously. install_package passes that blocking call to
 * async::run_detached with no deadline.
 */
#include "core/update/install.hpp"

#include "core/async/detached.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace parvel::update {
namespace {

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Runs `argv` (looked up on PATH) and waits for it: empty on exit status 0, else why not.
std::optional<std::string> run_and_wait(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns its error code instead of setting errno, hence strerror(rc). The
    // entries of args point into argv, which outlives the call.
    if (const int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); rc != 0)
        return "cannot start " + argv[0] + ": " + std::strerror(rc);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return system_error("cannot wait for " + argv[0]);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    if (WIFEXITED(status)) return "the package installer failed with exit status " + std::to_string(WEXITSTATUS(status));
    return std::string("the package installer was ended by a signal");
}

}  // namespace

std::optional<std::string> replace_executable(const std::filesystem::path& verified, const std::filesystem::path& executable) {
    struct stat old{};
    if (::stat(executable.c_str(), &old) != 0) return system_error("cannot read " + executable.string());
    const int fd = ::open(verified.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return system_error("cannot open the update");
    // The mode bits, set-id bits included, are copied from the file being replaced. fsync makes
    // the contents durable before rename exposes them under the executable's name.
    const bool ready = ::fchmod(fd, old.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    // The message is built before close so that it reports the fchmod or fsync error, not one from
    // close.
    const std::string failure = ready ? std::string() : system_error("cannot prepare the update");
    ::close(fd);
    if (!ready) return failure;
    // rename replaces the executable atomically, but only within one file system, so verified must
    // be on the same file system as the executable.
    if (::rename(verified.c_str(), executable.c_str()) != 0)
        return system_error("cannot put the update in place of " + executable.string());
    // The rename itself reaches the disk with its folder.
    if (const int dir = ::open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

async::Task<std::optional<std::string>> install_package(std::filesystem::path package) {
    std::function<std::optional<std::string>()> work = [package] {
        return run_and_wait({"pkexec", "apt-get", "install", "-y", package.string()});
    };
    auto ended = co_await async::run_detached(std::move(work), async::kNoDeadline);
    if (!ended) co_return std::string("the package installer could not be waited for");
    co_return std::move(*ended);
}

}  // namespace parvel::update
