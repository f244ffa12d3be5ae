/*
 * Starts a child whose stdin reads /dev/null and whose stdout and stderr go into two pipes, then
 * gathers both streams by polling, so a test can react to output while the child still runs. Only
 * pump reads the pipes; wait_stderr_line and wait_end call it in slices of at most 50 ms until
 * their deadline. wait_end reaps the child only after both pipes have closed, and the destructor
 * kills and reaps any child that was never reaped.
 */
#include "tests/support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace parvel::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int out[2], err[2];
    // O_CLOEXEC keeps the original pipe ends out of the child; the dup2 actions give it its own
    // stdout and stderr copies without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawnp searches PATH when args[0] has no slash, so a bare "curl" works.
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    // The parent closes its write ends after the spawn, so a read returns 0 once the child's
    // copies close; left open, wait_end would never see the pipes close.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
    // Only wait_end sets exit_code_, so a child that was never reaped is killed and reaped here,
    // leaving no zombie.
    if (!exit_code_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
}

bool ChildProcess::pump(std::chrono::milliseconds limit) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    // A timeout or a poll error reads nothing and reports the pipes as still open.
    if (::poll(fds, 2, static_cast<int>(limit.count())) <= 0) return true;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        // On POLLHUP the read returns 0, which closes that pipe; each ready pipe gets at most one
        // 4096-byte read per call.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        int& fd = i == 0 ? out_fd_ : err_fd_;
        if (n <= 0) {
            ::close(fd);
            fd = -1;
        } else {
            (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
        }
    }
    return out_fd_ >= 0 || err_fd_ >= 0;
}

std::optional<std::string> ChildProcess::wait_stderr_line(const std::string& prefix, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // err_scanned_ marks where scanning stopped, so no line is checked twice; a last line
        // without a newline waits for more input.
        for (std::size_t nl; (nl = err_.find('\n', err_scanned_)) != std::string::npos;) {
            const std::string line = err_.substr(err_scanned_, nl - err_scanned_);
            err_scanned_ = nl + 1;
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (out_fd_ < 0 && err_fd_ < 0)) return std::nullopt;
        pump(std::min(left, std::chrono::milliseconds(50)));
    }
}

std::optional<ChildProcess::Ended> ChildProcess::wait_end(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pump(std::min(left, std::chrono::milliseconds(50)));
    }
    if (!exit_code_) {
        int status = 0;
        // Both pipes are closed, so the child is ending; wait for it within what is left.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            ::usleep(5000);
        }
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return Ended{*exit_code_, out_, err_};
}

ChildProcess::Ended run_program(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    ChildProcess child(argv);
    auto end = child.wait_end(limit);
    // The child's destructor then kills the child that is still running.
    if (!end) throw std::runtime_error(argv[0] + " did not end in time");
    return *end;
}

}  // namespace parvel::test
