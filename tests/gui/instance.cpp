/*
 * Rebuilds the program's abstract-namespace Unix socket address from this process's instance name.
 * It uses that address to find the holder's pid through the peer credentials of a connection, and
 * reads /proc to tell whether a process has ended.
 */
#include "tests/gui/instance.hpp"

#include "platform/gtk/single_instance.hpp"
#include "platform/page/packaged_config.hpp"
#include "tests/gui/process.hpp"

#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

namespace parvel::test {

const std::string& test_instance() {
    // The pid alone could match a stray instance left by an earlier run whose test had that pid.
    static const std::string name = "test" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
    return name;
}

sockaddr_un instance_address(socklen_t& len) {
    const std::string name =
        host::instance_socket_name(std::string(page::kIdentifier) + "." + test_instance(), getuid());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr{} leaves sun_path[0] zero, which puts the name in the abstract namespace. The length
    // covers that zero byte and the name, with no terminator.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return addr;
}

std::optional<int> instance_pid() {
    socklen_t len;
    const sockaddr_un addr = instance_address(len);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::optional<int> pid;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
        ucred cred{};
        socklen_t cl = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cl) == 0) pid = cred.pid;
    }
    close(fd);
    return pid;
}

bool process_gone(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    // The state letter follows the last ')' and a space. rfind skips any ')' inside the command
    // name, so "42 (a)b) Z 1" yields Z.
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

}  // namespace parvel::test
