/*
 * Starts a child program with posix_spawn in the test's environment with some variables changed,
 * and sends its stdout and stderr to numbered files. wait polls for the exit and caches the
 * status. terminate sends SIGTERM and then SIGKILL. The destructor kills and reaps the child if no
 * status was recorded. The helpers create temporary directories and read whole files.
 */
#include "tests/gui/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace parvel::test {

Process::Process(std::vector<std::string> argv, const std::map<std::string, std::optional<std::string>>& env_changes,
                 const std::string& output_dir) {
    std::map<std::string, std::string> env;
    // Copies the parent's environment into a map so that single variables can be replaced or
    // removed; entries without '=' are dropped.
    for (char** e = environ; *e; ++e) {
        const std::string kv(*e);
        const auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env_changes) {
        if (v)
            env[k] = *v;
        else
            env.erase(k);
    }
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    // cenv and cargv point into env_strings and argv, which must stay alive until posix_spawn
    // returns; both arrays end with nullptr, as the exec family requires.
    std::vector<char*> cenv, cargv;
    for (auto& s : env_strings) cenv.push_back(s.data());
    cenv.push_back(nullptr);
    for (auto& s : argv) cargv.push_back(s.data());
    cargv.push_back(nullptr);

    static int counter = 0;
    // The pid and a static counter keep the output files of several processes in one directory
    // apart, e.g. proc4711-1 and then proc4711-2.
    const std::string base = output_dir + "/proc" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    err_path_ = base + ".err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, (base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn does not search PATH, so argv[0] must be a path to the executable.
    const int rc = posix_spawn(&pid_, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

Process::~Process() {
    if (!status_) {
        kill(pid_, SIGKILL);
        int st;
        waitpid(pid_, &st, 0);
    }
}

std::optional<int> Process::wait(std::chrono::milliseconds limit) {
    if (status_) return status_;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        int st = 0;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // A normal exit keeps its exit code; a death by signal is stored negated, so SIGKILL
            // gives -9.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
            return status_;
        }
        if (std::chrono::steady_clock::now() > until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Process::terminate() {
    if (status_) return;
    kill(pid_, SIGTERM);
    if (!wait(std::chrono::seconds(5))) {
        kill(pid_, SIGKILL);
        wait(std::chrono::seconds(5));
    }
}

std::string Process::stderr_text() const { return read_file(err_path_); }

std::string make_temp_dir(const std::string& tag) {
    std::string templ = std::string(PARVEL_GUI_TMP) + "/" + tag + "-XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    return templ;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace parvel::test
