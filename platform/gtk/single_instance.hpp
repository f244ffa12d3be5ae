#pragma once
// One running instance per user: an abstract Unix socket named from the identifier and the uid.
// A second process hands the running one its command line and working directory and stops.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::host {

using SecondInstanceFn = std::function<void(std::vector<std::string> argv, std::string cwd)>;

// The socket name (without the leading NUL of the abstract namespace).
std::string instance_socket_name(std::string_view identifier, unsigned uid);

class SingleInstance {
public:
    enum class Claim {
        First,       // this process is the one instance; it listens for later starts
        HandedOver,  // another instance runs and was told (or did not answer in time)
    };

    // Tries to become the one instance. `on_second` is called on the main thread for each later
    // start of the same user.
    static Claim claim(std::string_view identifier, const std::vector<std::string>& argv, SecondInstanceFn on_second,
                       std::unique_ptr<SingleInstance>& out,
                       std::chrono::milliseconds answer_limit = std::chrono::milliseconds(1000));

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Stops listening, so that a new process (a restart) can take over.
    void release();
    // Listens again after release(), when the new process could not be started. False when
    // another process took the name meanwhile or the socket cannot be made.
    bool listen_again();

private:
    SingleInstance(int fd, std::string name, SecondInstanceFn on_second);
    void watch();
    static int on_accept(int fd, unsigned condition, void* self);

    int fd_;
    std::string name_;
    unsigned watch_ = 0;
    SecondInstanceFn on_second_;
};

}  // namespace parvel::host
