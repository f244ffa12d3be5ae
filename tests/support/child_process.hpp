#pragma once
// Runs a program (parvel-invoke, curl) as a child with its output captured, so a test can react
// to a line while the program still runs.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace parvel::test {

class ChildProcess {
public:
    // Starts `argv[0]` (a path or a name looked up in PATH) with stdin closed.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first stderr line that starts with `prefix` (without the prefix), waiting up to `limit`.
    std::optional<std::string> wait_stderr_line(const std::string& prefix, std::chrono::milliseconds limit);

    struct Ended {
        int exit_code;  // -1 when killed by a signal
        std::string out;
        std::string err;
    };
    // Waits up to `limit` for the child to end; none when it still runs.
    std::optional<Ended> wait_end(std::chrono::milliseconds limit);

private:
    bool pump(std::chrono::milliseconds limit);  // reads what is there; false once both pipes closed
    int pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_, err_;
    std::size_t err_scanned_ = 0;
    std::optional<int> exit_code_;
};

// Runs a program to its end (at most `limit`) and gives its exit code and output.
ChildProcess::Ended run_program(const std::vector<std::string>& argv,
                                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace parvel::test
