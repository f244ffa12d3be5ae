#pragma once
// Starting the real program (or the WebDriver server) from a test, with its own environment.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace parvel::test {

class Process {
public:
    // `env_changes`: variable -> value, or -> nullopt to remove it. stdout and stderr go to files.
    Process(std::vector<std::string> argv, const std::map<std::string, std::optional<std::string>>& env_changes,
            const std::string& output_dir);
    ~Process();  // kills the process if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int pid() const { return pid_; }
    // The exit status, or none when the process is still running after `limit` (or was killed by
    // a signal: then -signal).
    std::optional<int> wait(std::chrono::milliseconds limit);
    void terminate();
    std::string stderr_text() const;

private:
    int pid_ = -1;
    std::optional<int> status_;
    std::string err_path_;
};

// A fresh directory under the build tree's temporary folder.
std::string make_temp_dir(const std::string& tag);

std::string read_file(const std::string& path);

// Waits until `pred` holds or `limit` passes; returns whether it held.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace parvel::test

#include <thread>

template <class Pred>
bool parvel::test::eventually(Pred pred, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
