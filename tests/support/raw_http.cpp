#include "tests/support/raw_http.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace parvel::test {

namespace {

int connect_to(std::uint16_t port, int* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

std::optional<RawConnection> RawConnection::open(std::uint16_t port) {
    int error = 0;
    const int fd = connect_to(port, &error);
    if (fd < 0) return std::nullopt;
    return RawConnection(fd);
}

RawConnection::RawConnection(RawConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void RawConnection::shutdown_send() { ::shutdown(fd_, SHUT_WR); }

RawReply RawConnection::read_reply(std::chrono::milliseconds limit) {
    std::string raw;
    const auto end = std::chrono::steady_clock::now() + limit;
    char chunk[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) break;  // closed (or reset)
        raw.append(chunk, static_cast<std::size_t>(n));
    }
    return parse_reply(std::move(raw));
}

RawReply parse_reply(std::string raw) {
    RawReply r;
    r.raw = std::move(raw);
    const std::size_t head_end = r.raw.find("\r\n\r\n");
    const std::size_t line_end = r.raw.find("\r\n");
    if (head_end == std::string::npos || line_end == std::string::npos) return r;
    const std::string line = r.raw.substr(0, line_end);
    if (line.rfind("HTTP/1.1 ", 0) == 0 && line.size() >= 12) r.status = std::stoi(line.substr(9, 3));
    r.headers = line_end == head_end ? "" : r.raw.substr(line_end + 2, head_end - line_end - 2);
    r.body = r.raw.substr(head_end + 4);
    return r;
}

RawReply exchange(std::uint16_t port, const std::vector<std::string>& pieces, std::chrono::milliseconds pause) {
    auto conn = RawConnection::open(port);
    if (!conn) return {};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
        if (!conn->send(pieces[i])) break;
    }
    return conn->read_reply();
}

bool connection_refused(std::uint16_t port) {
    int error = 0;
    const int fd = connect_to(port, &error);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return error == ECONNREFUSED;
}

}  // namespace parvel::test
