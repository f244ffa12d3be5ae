#pragma once
// A deliberately dumb HTTP client on plain blocking sockets, so tests can send exactly the bytes
// they mean (split, malformed, silent) to a listener on 127.0.0.1.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parvel::test {

struct RawReply {
    std::string raw;      // everything the server sent until it closed
    int status = 0;       // from the status line; 0 when there was none
    std::string headers;  // the header block after the status line, without the empty line
    std::string body;
};

// A connected socket; closes on destruction.
class RawConnection {
public:
    // Empty when the connection was refused or failed.
    static std::optional<RawConnection> open(std::uint16_t port);
    RawConnection(RawConnection&& other) noexcept;
    RawConnection& operator=(RawConnection&&) = delete;
    ~RawConnection();

    bool send(const std::string& bytes);  // TCP_NODELAY is on: each call leaves as its own packet
    void shutdown_send();                  // the server then reads the end of the stream
    // Reads until the server closes or `limit` passes.
    RawReply read_reply(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    explicit RawConnection(int fd) : fd_(fd) {}
    int fd_;
};

// Sends `pieces` (pausing `pause` between them) and reads the reply.
RawReply exchange(std::uint16_t port, const std::vector<std::string>& pieces,
                  std::chrono::milliseconds pause = std::chrono::milliseconds(0));

// Whether a connection attempt to the port is refused right now.
bool connection_refused(std::uint16_t port);

RawReply parse_reply(std::string raw);

}  // namespace parvel::test
